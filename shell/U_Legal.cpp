#include "shell/U_Legal.h"

namespace ferrolite {

TLegalNag::TLegalNag(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }

bool LegalNoticeAccepted(const std::function<void(TLegalNag&)>& translate) {
  TLegalNag dialog;
  if (translate) translate(dialog);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ferrolite
