#pragma once
// Turns Ctrl-C and SIGTERM into the engine's stop requests. A signal during a run calls
// RequestAbort at once: the first two ask the engine to stop at its next check, the third asks
// (through the prompt) whether to force it. A signal before the run has started keeps the run
// from starting; one that comes while the copy thread is still starting up is handed over as
// soon as the run is under way.
#include <mutex>

#include "app/cli/Console.h"
#include "engine/CdDrive.h"

namespace ferrolite::cli {

class AbortControl {
 public:
  explicit AbortControl(Console& console) : console_(console) {}

  // From the signal watcher's thread.
  void Signal();
  // The drive to stop while the object lives; it must go before the drive does.
  class Attachment {
   public:
    Attachment(AbortControl& control, TCdDrive& drive);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   private:
    AbortControl& control_;
  };
  // Called just before the run is started; false when a signal came first (do not start).
  bool MarkStarted();
  // From the main thread's wait loop: signals still waiting go to a run that is now going.
  void Deliver();
  // A signal came before the run started (it was kept from starting).
  bool Interrupted() const;
  // A signal came at all: the run, if any, was asked to stop by the user.
  bool StopRequested() const;

 private:
  void RequestLocked();

  Console& console_;
  mutable std::mutex mutex_;
  TCdDrive* drive_ = nullptr;
  bool started_ = false;
  int pending_ = 0;
  int delivered_ = 0;
};

}  // namespace ferrolite::cli
