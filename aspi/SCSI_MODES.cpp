// Command records, transfer buffers, and waiting for a submitted request.
#include "aspi/SCSI_MODES.h"

#include <new>
#include <optional>
#include <utility>

#include "aspi/AspiTimeout.h"
#include "aspi/WnASPI32.h"
#include "platform/Deadline.h"
#include "platform/Event.h"

namespace ferrolite {
namespace {

constexpr platform::Millis kPollStep{5};

// A request submitted without event: its status is all there is to watch.
bool PollUntilDone(const auto& srb, platform::Clock& clock, std::uint32_t timeoutMs) {
  const std::optional<platform::TimePoint> deadline = platform::DeadlineAfter(clock.Now(), AspiTimeout(timeoutMs));
  while (srb.Status() == SS_PENDING && (!deadline || clock.Now() < *deadline)) clock.SleepFor(kPollStep);
  const std::uint8_t status = srb.Status();
  return status != SS_PENDING && status != SS_ABORTED && status != SS_ABORT_FAIL;
}

template <class Block>
bool WaitBlock(Block& srb, std::uint32_t timeoutMs) {
  if (srb.Status() != SS_PENDING) return true;
  platform::Event* event = srb.CompletionEvent();
  if (event == nullptr) return PollUntilDone(srb, AspiPlatform().GetClock(), timeoutMs);

  if (event->Wait(AspiTimeout(timeoutMs)) != platform::WaitResult::Signalled) return false;
  if (srb.Status() == SS_PENDING) srb.SetStatus(SS_ERR);
  const std::uint8_t status = srb.Status();
  return status != SS_ABORTED && status != SS_ABORT_FAIL;
}

}  // namespace

std::unique_ptr<SrbExec> AllocSrb() {
  try {
    return std::make_unique<SrbExec>();
  } catch (const std::bad_alloc&) {
    throw AspiError("Unable to allocate SRB memory");
  }
}

void FreeSrb(std::unique_ptr<SrbExec> srb) { srb.reset(); }

platform::LockedBuffer AllocIoBuffer(std::size_t size) {
  try {
    return platform::LockedBuffer(size);
  } catch (const std::bad_alloc&) {
    throw AspiError("Could not allocate BUFFER memory");
  }
}

void FreeIoBuffer(platform::LockedBuffer buffer) { buffer = platform::LockedBuffer(); }

bool WaitSrb(SrbExec& srb, std::uint32_t timeoutMs) { return WaitBlock(srb, timeoutMs); }
bool WaitSrb(SrbReset& srb, std::uint32_t timeoutMs) { return WaitBlock(srb, timeoutMs); }

}  // namespace ferrolite
