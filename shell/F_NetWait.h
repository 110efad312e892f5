#pragma once
// The wait panel of the language-update dialog: the current step, a moving bar, and Cancel, which
// ends the running transfer at once.
#include <QDialog>

#include "ui_F_NetWait.h"

namespace ferrolite {

class TNetFetch;

class TFrm_NetWait final : public QDialog {
  Q_OBJECT

 public:
  explicit TFrm_NetWait(QWidget* parent = nullptr);

  // Shows the panel over its owner with `text`; Cancel aborts `http`'s transfer.
  void Begin(const QString& text, TNetFetch* http);
  void SetStep(const QString& text);
  void End();

  Ui::Frm_NetWait ui;

 private:
  TNetFetch* FHttp = nullptr;
};

}  // namespace ferrolite
