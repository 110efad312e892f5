#pragma once
// The wizard window for one test: fresh settings, no language files but the ones a test names, and
// the host adapters the test chooses (the demo disc on a virtual drive by default; never the
// machine's own drives).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aspi/AspiService.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"
#include "shell/FRM_Main.h"
#include "support/TempConfigDir.h"
#include "support/TempDir.h"

namespace ferrolite::test {

using BackendList = std::vector<std::unique_ptr<HostAdapterBackend>>;

inline BackendList DemoDrive(const platform::Platform& platform) {
  BackendList backends;
  std::vector<emu::VirtualDriveConfig> drives;
  drives.push_back(emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt));
  // The window waits in real time: the demo drive answers at once (no spin-up, no seek or
  // transfer time) so the tests spend their time on the window, not on a drive's mechanics.
  drives.back().timing.instant = true;
  drives.back().spinUpDelay = platform::Millis{0};
  backends.push_back(emu::MakeVirtualHostAdapter(platform, std::move(drives)));
  return backends;
}

// Runs the event loop until `done` or the time-out; true when done.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs `action` on the modal window once it is open (from inside its own event loop).
inline void OnModal(std::function<void(QWidget&)> action) {
  auto* timer = new QTimer(QCoreApplication::instance());  // deletes itself once it has acted
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    timer->stop();
    timer->deleteLater();
    action(*modal);
  });
  timer->start();
}

class MainWindowTest : public ::testing::Test {
 protected:
  using Maker = std::function<BackendList(const platform::Platform&)>;

  std::unique_ptr<TFm_Main> MakeWindow(Maker backends = DemoDrive, QStringList arguments = {}) {
    TMainOptions options;
    options.MakeAspiSetup = [backends](const platform::Platform& platform) {
      AspiSetup setup;
      setup.platform = platform;
      setup.makeBackends = backends;
      return setup;
    };
    options.Arguments = std::move(arguments);
    options.VersionCheckAtStart = versionCheckAtStart_;
    auto window = std::make_unique<TFm_Main>(std::move(options));
    window->Langues().ProgramDir = programDir_;
    window->Langues().UserDir = data_.Path();
    return window;
  }

  TempConfigDir config_;
  TempDir data_{"ferrolite-data"};
  // The version check at creation, as the program has it (off: windows of tests stay offline).
  bool versionCheckAtStart_ = false;
  // Where the language files of this test are (declared after the folder it lies in).
  std::filesystem::path programDir_ = data_.Path() / "program";
};

}  // namespace ferrolite::test
