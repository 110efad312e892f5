#include "shell/PG_CDFail.h"

namespace ferrolite {

TPG_CDFail::TPG_CDFail(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
