#include "shell/Frm_AspiPb.h"

namespace ferrolite {

TFrm_AspiPb::TFrm_AspiPb(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }

void TFrm_AspiPb::SetSkipped(const std::vector<SkippedUnit>&) {}

}  // namespace ferrolite
