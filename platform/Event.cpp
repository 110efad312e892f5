#include "platform/Event.h"

#include <atomic>
#include <utility>

namespace ferrolite::platform {
namespace {

// Handles only identify events in diagnostics; 0 is kept free to mean "no event".
std::atomic<std::uint32_t> nextEventHandle{1};

std::uint32_t NewHandle() {
  std::uint32_t handle = nextEventHandle.fetch_add(1, std::memory_order_relaxed);
  if (handle == 0) handle = nextEventHandle.fetch_add(1, std::memory_order_relaxed);
  return handle;
}

}  // namespace

Event::Event(Clock& clock, std::string name) : clock_(clock), name_(std::move(name)), handle_(NewHandle()) {}

}  // namespace ferrolite::platform
