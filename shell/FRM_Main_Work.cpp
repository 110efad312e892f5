#include <QApplication>
#include <QPushButton>
#include <array>
#include <utility>

#include "shell/FRM_Main.h"

namespace ferrolite {

bool TFm_Main::DeviceWorkRunning() const { return FDeviceWork != nullptr && FDeviceWork->Busy(); }

bool TFm_Main::RunDeviceWork(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  if (DeviceWorkRunning()) return false;
  FEngine->StopMonitor();
  // What the user could press is put back as it was; the page's handlers then decide anew.
  QWidget* page = ui.PC_Main->currentWidget();
  const std::array<QWidget*, 5> controls{ui.Bt_About, ui.Bt_Back, ui.Bt_Next, ui.Bt_Quit, page};
  std::array<bool, 5> enabled{};
  for (std::size_t i = 0; i < controls.size(); ++i) {
    enabled[i] = controls[i]->isEnabled();
    controls[i]->setEnabled(false);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return FDeviceWork->Start(std::move(work), [controls, enabled, done = std::move(done)](std::exception_ptr failure) {
    QApplication::restoreOverrideCursor();
    for (std::size_t i = 0; i < controls.size(); ++i) controls[i]->setEnabled(enabled[i]);
    if (done) done(failure);
  });
}

}  // namespace ferrolite
