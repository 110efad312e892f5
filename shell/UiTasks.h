#pragma once
// Work handed from any thread to the interface thread, run there in posting order. The tasks wait
// in a queue of our own under a standard mutex, and Qt only carries a wake-up: so the hand-over is
// one we can reason about (and ThreadSanitizer can see), and a burst costs one event, not one per
// task.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace ferrolite {

class TUiTasks final : public QObject {
  Q_OBJECT

 public:
  // Runs the tasks on the thread `parent` lives on (the interface thread).
  explicit TUiTasks(QObject* parent = nullptr);

  // From any thread.
  void Post(std::function<void()> task);

 protected:
  void customEvent(QEvent* event) override;

 private:
  std::mutex FMutex;
  std::deque<std::function<void()>> FTasks;  // guarded by FMutex
  bool FWakePosted = false;                  // guarded by FMutex
};

}  // namespace ferrolite
