#include "shell/AboutBox.h"

namespace ferrolite {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }

}  // namespace ferrolite
