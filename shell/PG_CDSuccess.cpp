#include "shell/PG_CDSuccess.h"

namespace ferrolite {

TPG_CDSuccess::TPG_CDSuccess(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
