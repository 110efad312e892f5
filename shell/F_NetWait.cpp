#include "shell/F_NetWait.h"

#include "shell/NetFetch.h"

namespace ferrolite {

TFrm_NetWait::TFrm_NetWait(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  ui.setupUi(this);
  // Modal on its own: the dialog below stays untouchable while a transfer runs, Cancel does not.
  setWindowModality(Qt::ApplicationModal);
  connect(ui.Bt_Cancel, &QPushButton::clicked, this, [this] {
    if (FHttp != nullptr) FHttp->Abort();
  });
}

void TFrm_NetWait::Begin(const QString& text, TNetFetch* http) {
  FHttp = http;
  ui.Label1->setText(text);
  adjustSize();
  if (const QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
  show();
  raise();
}

void TFrm_NetWait::SetStep(const QString& text) { ui.Label1->setText(text); }

void TFrm_NetWait::End() {
  FHttp = nullptr;
  hide();
}

}  // namespace ferrolite
