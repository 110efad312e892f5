#pragma once
// The host adapters of the Linux SCSI generic driver: each Linux SCSI host bus that carries a
// CD-ROM unit, with requests sent through SG_IO.
#include <cstdint>
#include <memory>

#include "aspi/AspiService.h"
#include "platform/Platform.h"
#include "platform/linux/SgEnumerate.h"
#include "platform/linux/SgSystem.h"

namespace ferrolite::platform {

// Enumerates the units once, now. `system` must outlive the backend.
std::unique_ptr<HostAdapterBackend> MakeSgBackend(const Platform& platform, SgSystem& system);
// The same over the real kernel.
std::unique_ptr<HostAdapterBackend> MakeSgBackend(const Platform& platform);

// The unit at (adapter, target, lun) of `backend`, in the backend's own adapter numbering: its SG
// node and kernel address. Null when `backend` is not an SG_IO backend or has no such unit; it
// lives as long as the backend.
const SgUnit* FindSgUnit(const HostAdapterBackend& backend, std::uint8_t adapter, std::uint8_t target,
                         std::uint8_t lun);

}  // namespace ferrolite::platform
