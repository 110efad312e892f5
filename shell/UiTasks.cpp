#include "shell/UiTasks.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <utility>

namespace ferrolite {
namespace {

QEvent::Type WakeType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

TUiTasks::TUiTasks(QObject* parent) : QObject(parent) {}

void TUiTasks::Post(std::function<void()> task) {
  bool wake = false;
  {
    const std::lock_guard lock(FMutex);
    FTasks.push_back(std::move(task));
    wake = !std::exchange(FWakePosted, true);
  }
  if (wake) QCoreApplication::postEvent(this, std::make_unique<QEvent>(WakeType()).release());
}

void TUiTasks::customEvent(QEvent*) {
  // Only wake-ups are ever posted here, so the event is not even looked at: the posting thread
  // made it, and Qt's hand-over of it is one ThreadSanitizer cannot see.
  // A task may open a box and run a nested loop. A post after the task was taken wakes again, so
  // tasks posted meanwhile run in that loop; each is taken from the front only when the one before
  // it is done, so the order holds however the loops nest.
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(FMutex);
      FWakePosted = false;
      if (FTasks.empty()) return;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    task();
  }
}

}  // namespace ferrolite
