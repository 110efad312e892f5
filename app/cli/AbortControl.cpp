#include "app/cli/AbortControl.h"

namespace ferrolite::cli {

AbortControl::Attachment::Attachment(AbortControl& control, TCdDrive& drive) : control_(control) {
  const std::lock_guard lock(control_.mutex_);
  control_.drive_ = &drive;
  // Whatever waits on the drive before the run gives up as well.
  if (control_.pending_ > 0) drive.SetStopRequest(true);
}

AbortControl::Attachment::~Attachment() {
  const std::lock_guard lock(control_.mutex_);
  control_.drive_ = nullptr;
}

void AbortControl::RequestLocked() {
  ++delivered_;
  if (delivered_ <= 2)
    console_.Error(delivered_ == 1
                       ? "Interrupted: the dump stops at the next sector."
                       : "Interrupted again: the dump stops at the next sector; once more offers to force it.");
  drive_->RequestAbort();
}

void AbortControl::Signal() {
  const std::lock_guard lock(mutex_);
  if (started_ && drive_ != nullptr && drive_->Copying()) {
    RequestLocked();
    return;
  }
  ++pending_;
  if (!started_) {
    console_.Error("Interrupted: the dump will not start.");
    if (drive_ != nullptr) drive_->SetStopRequest(true);
  }
}

bool AbortControl::MarkStarted() {
  const std::lock_guard lock(mutex_);
  if (pending_ > 0) return false;
  started_ = true;
  return true;
}

void AbortControl::Deliver() {
  const std::lock_guard lock(mutex_);
  while (pending_ > 0 && started_ && drive_ != nullptr && drive_->Copying()) {
    --pending_;
    RequestLocked();
  }
}

bool AbortControl::StopRequested() const {
  const std::lock_guard lock(mutex_);
  return pending_ > 0 || delivered_ > 0;
}

bool AbortControl::Interrupted() const {
  const std::lock_guard lock(mutex_);
  return pending_ > 0 && !started_;
}

}  // namespace ferrolite::cli
