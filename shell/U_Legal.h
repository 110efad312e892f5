#pragma once
// The legal notice shown before anything else at start, and the start-up rule that decides
// whether it is shown.
#include <QDialog>
#include <functional>

#include "ui_U_Legal.h"

namespace ferrolite {

class TLegalNag final : public QDialog {
  Q_OBJECT

 public:
  explicit TLegalNag(QWidget* parent = nullptr);

  Ui::LegalNag ui;
};

// The start-up rule: true when the program may run. Shows the notice unless the store says it
// was disabled; `translate` (may be empty) puts the user's language on the dialog before it shows.
bool LegalNoticeAccepted(const std::function<void(TLegalNag&)>& translate = {});

}  // namespace ferrolite
