#include "shell/PC_UnlockCD.h"

namespace ferrolite {

TPC_UnlockCD::TPC_UnlockCD(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

}  // namespace ferrolite
