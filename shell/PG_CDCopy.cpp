#include "shell/PG_CDCopy.h"

namespace ferrolite {

TPG_CDCopy::TPG_CDCopy(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
