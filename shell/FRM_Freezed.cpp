#include "shell/FRM_Freezed.h"

#include <QApplication>
#include <QHideEvent>
#include <QShowEvent>

#include "engine/CdDrive.h"

namespace ferrolite {

TFRM_Freezed::TFRM_Freezed(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  // The user must see it above the window whose drive hangs, and above anything else.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QFont title = ui.LbTitle->font();
  title.setBold(true);
  title.setUnderline(true);
  title.setPointSize(title.pointSize() * 3 / 2);
  ui.LbTitle->setFont(title);
  QPalette red = ui.LbTitle->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  ui.LbTitle->setPalette(red);

  Beep = [] { QApplication::beep(); };
  Abort = [this] {
    if (FEngine != nullptr) FEngine->RequestAbort();
  };
  FBeepTimer.setInterval(kBeepIntervalMs);
  connect(&FBeepTimer, &QTimer::timeout, this, [this] {
    if (Beep) Beep();
  });
  connect(ui.BtAbort, &QPushButton::clicked, this, [this] {
    if (Abort) Abort();
    close();
  });
}

void TFRM_Freezed::ShowFrozen(bool frozen) { setVisible(frozen); }

void TFRM_Freezed::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show (the window manager restoring it) is not a new freeze.
  if (event->spontaneous()) return;
  if (Beep) Beep();
  FBeepTimer.start();
}

void TFRM_Freezed::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  FBeepTimer.stop();
}

}  // namespace ferrolite
