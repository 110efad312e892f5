#pragma once
// Loading and unloading of the pass-through service, its process-wide state, and TEST UNIT READY
// on the one shared block.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "aspi/AspiService.h"
#include "platform/Platform.h"

namespace ferrolite {

// How LoadAspi builds its service: the platform it waits, asks and beeps through, and the
// backends in adapter order (real host adapters first, then the virtual adapter). The
// application and the tests set this before LoadAspi; without it LoadAspi finds no adapters.
struct AspiSetup {
  platform::Platform platform;
  std::function<std::vector<std::unique_ptr<HostAdapterBackend>>(const platform::Platform&)> makeBackends;
};

// Takes effect at the next LoadAspi (an already loaded service is kept until UnloadAspi).
void ConfigureAspi(AspiSetup setup);

// Idempotent: builds the service from the configured backends, creates the ready event and the
// shared blocks, and reads the support information.
void LoadAspi();
void UnloadAspi();
// Loaded, and at least one host adapter.
bool AspiAvailable();

// The loaded service (the counterpart of the library's entry points), nullptr when not loaded.
AspiService* Aspi();
// The platform of the loaded (or configured) service.
const platform::Platform& AspiPlatform();

std::uint8_t AspiAdapterCount();
std::uint16_t AspiSupportStatus();
std::uint32_t AspiDllVersion();
// Written by every TestUnitReady: false only after NOT READY with ASC 3Ah (no medium).
bool MediumPresent();

// TEST UNIT READY through the shared block; time-out in milliseconds. Calls must not overlap.
// When the request neither completes nor can be aborted, shows "Catastrophic Failure" through the
// prompt and ends the process with code 3.
bool TestUnitReady(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, std::uint32_t timeoutMs);

}  // namespace ferrolite
