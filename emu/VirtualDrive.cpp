// The drive's public side: accepting, aborting and resetting requests, and the tray operations.
#include "emu/VirtualDrive.h"

#include <algorithm>
#include <utility>

namespace ferrolite::emu {

VirtualDrive::VirtualDrive(platform::Clock& clock, VirtualDriveConfig config, const std::string& name)
    : clock_(clock),
      config_(std::move(config)),
      state_(config_, clock.Now()),
      faults_(config_.faults),
      wake_(clock, name + " wake"),
      worker_(clock, platform::ThreadPriority::Normal, name, [this] { Run(); }) {}

VirtualDrive::~VirtualDrive() {
  std::deque<Request> dropped;
  std::vector<ResetRequest> resets;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    resets.swap(resets_);
    InterruptLocked(Interrupt::Shutdown);
    wake_.Set();
  }
  for (const Request& r : dropped) CompleteAborted(r);
  for (const ResetRequest& r : resets) CompleteReset(r, SS_ABORTED);
  worker_.Join();
}

void VirtualDrive::Submit(SrbExec& srb) {
  Request r;
  r.srb = &srb;
  r.event = (srb.Flags() & SRB_EVENT_NOTIFY) != 0 ? srb.CompletionEvent() : nullptr;
  const std::size_t cdbLength = std::min<std::size_t>(srb.CdbLength(), Cdb::kSize);
  std::copy_n(srb.Cdb().begin(), cdbLength, r.cdb.begin());
  r.lun = srb.Lun();
  r.flags = srb.Flags();
  r.senseLength = srb.SenseLength();
  r.length = srb.DataLength();
  r.data = r.length != 0 ? srb.Data() : nullptr;
  srb.SetHaStatus(HASTAT_OK);
  srb.SetTargetStatus(STATUS_GOOD);
  srb.SetStatus(SS_PENDING);
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(r);
      wake_.Set();
      return;
    }
  }
  CompleteAborted(r);
}

VirtualDrive::AbortResult VirtualDrive::Abort(const SrbExec* srb) {
  std::optional<Request> removed;
  {
    std::lock_guard lock(mutex_);
    // The queue first: a block that just ended may already be queued again at the same address.
    const auto it = std::find_if(queue_.begin(), queue_.end(), [srb](const Request& r) { return r.srb == srb; });
    const bool running = it == queue_.end() && srb != nullptr && active_ == srb;
    if (it == queue_.end() && !running) return AbortResult::NotFound;
    if (faults_.abortFails) return AbortResult::Refused;
    if (running) {
      InterruptLocked(Interrupt::Abort);
      return AbortResult::Aborted;
    }
    removed = *it;
    queue_.erase(it);
  }
  CompleteAborted(*removed);
  return AbortResult::Aborted;
}

void VirtualDrive::Reset(SrbReset& srb) {
  const ResetRequest reset{&srb, (srb.Flags() & SRB_EVENT_NOTIFY) != 0 ? srb.CompletionEvent() : nullptr};
  srb.SetStatus(SS_PENDING);
  std::deque<Request> dropped;
  bool accepted = false;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      // Requests sent after the reset are not its business; those before it all end now.
      dropped.swap(queue_);
      resets_.push_back(reset);
      ++generation_;
      InterruptLocked(Interrupt::Reset);
      wake_.Set();
      accepted = true;
    }
  }
  for (const Request& r : dropped) CompleteAborted(r);
  if (!accepted) CompleteReset(reset, SS_ABORTED);
}

void VirtualDrive::OpenTray() {
  std::lock_guard lock(mutex_);
  state_.OpenTray();
  ++generation_;
  InterruptLocked(Interrupt::TrayOpened);
}

void VirtualDrive::CloseTray() {
  std::lock_guard lock(mutex_);
  state_.CloseTray(clock_.Now());
  ++generation_;
}

void VirtualDrive::InsertMedium(std::shared_ptr<const Medium> medium) {
  std::lock_guard lock(mutex_);
  state_.InsertMedium(std::move(medium), clock_.Now());
  ++generation_;
}

void VirtualDrive::RemoveMedium() {
  std::lock_guard lock(mutex_);
  state_.RemoveMedium();
  ++generation_;
}

bool VirtualDrive::TrayOpen() const {
  std::lock_guard lock(mutex_);
  return state_.TrayOpen();
}

bool VirtualDrive::HasMedium() const {
  std::lock_guard lock(mutex_);
  return state_.HasMedium();
}

bool VirtualDrive::RemovalPrevented() const {
  std::lock_guard lock(mutex_);
  return state_.RemovalPrevented();
}

void VirtualDrive::SetFaultPlan(const FaultPlan& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  ++generation_;
}

void VirtualDrive::InterruptLocked(Interrupt why) {
  if (active_ == nullptr) return;
  if (interrupt_ == Interrupt::None || why == Interrupt::Shutdown) interrupt_ = why;
  wake_.Set();
}

bool VirtualDrive::TakeHangLocked(std::uint8_t op) {
  if (!faults_.hang || (faults_.hang->opcode && *faults_.hang->opcode != op)) return false;
  faults_.hang.reset();
  return true;
}

platform::Millis VirtualDrive::AnswerDelayLocked(std::uint8_t op) const {
  const auto& delay = faults_.answerDelay;
  if (!delay || (delay->opcode && *delay->opcode != op)) return platform::Millis{0};
  return delay->delay;
}

}  // namespace ferrolite::emu
