#include "shell/DeviceWork.h"

#include <utility>

namespace ferrolite {

TDeviceWork::TDeviceWork(platform::Clock& clock, QObject* parent)
    : QObject(parent), FClock(clock), FTasks(new TUiTasks(this)) {}

TDeviceWork::~TDeviceWork() {
  if (FThread.Joinable()) FThread.Join();
}

bool TDeviceWork::Start(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  if (FBusy) return false;
  if (FThread.Joinable()) FThread.Join();  // the last job's thread has ended its body already
  FBusy = true;
  FThread = platform::Thread(FClock, platform::ThreadPriority::Normal, "device work",
                             [this, work = std::move(work), done = std::move(done)]() mutable {
                               std::exception_ptr failure;
                               try {
                                 work();
                               } catch (...) {
                                 failure = std::current_exception();  // handed to `done` with its reason
                               }
                               FTasks->Post([this, done = std::move(done), failure] {
                                 FBusy = false;
                                 if (done) done(failure);
                               });
                             });
  return true;
}

}  // namespace ferrolite
