#include "shell/PG_CDDrive.h"

namespace ferrolite {

TPG_CDDrive::TPG_CDDrive(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
