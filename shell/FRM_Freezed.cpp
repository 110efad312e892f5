#include "shell/FRM_Freezed.h"

namespace ferrolite {

TFRM_Freezed::TFRM_Freezed(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }

void TFRM_Freezed::ShowFrozen(bool frozen) { setVisible(frozen); }

}  // namespace ferrolite
