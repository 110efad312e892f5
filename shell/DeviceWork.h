#pragma once
// Device work that can block (TOC reads, probes, the tray, waiting for a unit to be ready) runs
// here, one job at a time, on a short-lived worker, so the window keeps drawing and a stuck drive
// shows the freeze window instead of freezing the program. The job's end is handed back to the
// interface thread.
#include <QObject>
#include <exception>
#include <functional>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "shell/UiTasks.h"

namespace ferrolite {

class TDeviceWork final : public QObject {
  Q_OBJECT

 public:
  explicit TDeviceWork(platform::Clock& clock, QObject* parent = nullptr);
  // Waits for a job still running.
  ~TDeviceWork() override;

  bool Busy() const { return FBusy; }
  // Starts `work` on a worker; `done` runs on the interface thread when it has ended, with what
  // it threw (null when nothing). False, and nothing started, while another job runs.
  bool Start(std::function<void()> work, std::function<void(std::exception_ptr)> done);

 private:
  platform::Clock& FClock;
  TUiTasks* FTasks;
  platform::Thread FThread;
  bool FBusy = false;  // interface thread only
};

}  // namespace ferrolite
