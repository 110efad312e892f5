#pragma once
// A request the service still holds after its caller gave up on it (time-out, failed abort): its
// record, buffer and event stay alive until the service is unloaded, so a late answer never
// lands in freed memory.
#include <memory>

#include "aspi/SCSITYPES.h"
#include "platform/Event.h"
#include "platform/LockedMemory.h"

namespace ferrolite {

struct OrphanedRequest {
  std::unique_ptr<SrbExec> srb;
  platform::LockedBuffer buffer;
  std::unique_ptr<platform::Event> event;
};

// Kept until UnloadAspi has destroyed the service (and with it every thread that could answer).
void KeepOrphanedRequest(OrphanedRequest request);

}  // namespace ferrolite
