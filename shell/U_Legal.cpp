#include "shell/U_Legal.h"

#include "platform/C_ParamHolder.h"
#include "shell/Addresses.h"

namespace ferrolite {
namespace {

constexpr std::string_view kNoLegalWarning = "No_Legal_Warning";

}  // namespace

// Without a parent, QDialog centres the notice on the screen when it shows.
TLegalNag::TLegalNag(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  // The memo is disabled so nothing in it can be selected or scrolled away, but it must still read
  // as the text it is, not greyed out.
  QPalette palette = ui.Memo1->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
  ui.Memo1->setPalette(palette);
}

bool LegalNoticeAccepted(const std::function<void(TLegalNag&)>& translate) {
  // A store that cannot be opened reads as "never disabled": the notice shows and start-up goes on.
  TParamHolder options;
  options.SetBaseKey(kOptionsKey);
  options.SetActive(true);
  // ReadInteger gives the default for a value that is not an integer, so such a value shows the notice.
  if (options.ReadInteger(kNoLegalWarning, 0) != 0) return true;

  TLegalNag dialog;
  if (translate) translate(dialog);
  dialog.ui.CkDisable->setChecked(false);  // whatever a translation or the form says
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Written whichever way the dialog closed: declining with the box ticked skips it next time.
  options.WriteInteger(kNoLegalWarning, dialog.ui.CkDisable->isChecked() ? 1 : 0);
  return accepted;
}

}  // namespace ferrolite
