#pragma once
// The pass-through service as the rest of the program sees it (the entry points of the original
// service library), and the host-adapter backends it is composed of.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aspi/SCSITYPES.h"
#include "aspi/UnitPlace.h"

namespace ferrolite {

// A unit a backend found but cannot use, with the reason a front end can show.
struct SkippedUnit {
  std::string device;  // e.g. "/dev/sg1"
  std::string reason;  // e.g. "permission denied (group cdrom)"
};

// Whether a unit's mechanics take real time. The pauses a program leaves a real drive (to spin up,
// to settle after a run) cost nothing on a unit without any, such as a virtual drive that answers
// at once.
enum class UnitMechanics : std::uint8_t { Real, Instant };

// The service's contract for every Send: the call returns the block's status at that moment. An
// accepted execute or reset request returns SS_PENDING and keeps status 0 until it ends; then the
// service writes the sense area, the adapter and target status and, for an execute request, the
// system error of a failed pass-through call (SrbExec::SystemError, 0 otherwise), stores the final
// status (1 good, 2 aborted, 4 error with sense) and, when flag 0x40 is set, signals the completion
// event.
// The other blocks are answered before Send returns. The final status is stored before the event
// is signalled, so a caller that saw the status must still wait for the event before it resets,
// reuses or frees that event.
class AspiService {
 public:
  virtual ~AspiService() = default;

  // Bits 0-7: number of host adapters; bits 8-15: SS_COMP, or SS_NO_ADAPTERS when there are none.
  virtual std::uint32_t GetSupportInfo() = 0;
  // Absent entry point: nullopt (callers then assume version 1).
  virtual std::optional<std::uint32_t> GetDllVersion() { return std::nullopt; }

  virtual std::uint8_t Send(SrbExec& srb) = 0;
  virtual std::uint8_t Send(SrbAbort& srb) = 0;
  virtual std::uint8_t Send(SrbHaInquiry& srb) = 0;
  virtual std::uint8_t Send(SrbGetDevType& srb) = 0;
  virtual std::uint8_t Send(SrbTimeouts& srb) = 0;
  virtual std::uint8_t Send(SrbReset& srb) = 0;

  // Units that were found but could not be opened.
  virtual std::vector<SkippedUnit> Skipped() const { return {}; }
  // Where the unit at (host adapter, target, lun) lives; nullopt when the service cannot tell.
  virtual std::optional<UnitPlace> LocateUnit(std::uint8_t /*adapter*/, std::uint8_t /*target*/,
                                              std::uint8_t /*lun*/) const {
    return std::nullopt;
  }
  virtual UnitMechanics Mechanics(std::uint8_t /*adapter*/, std::uint8_t /*target*/, std::uint8_t /*lun*/) const {
    return UnitMechanics::Real;
  }
};

// One source of host adapters (the Linux SG devices, the virtual adapter). It numbers its own
// adapters from 0; the composed service maps the global adapter number in byte 2 of a block to
// the backend and passes the local number beside the block, leaving the caller's block alone.
class HostAdapterBackend {
 public:
  virtual ~HostAdapterBackend() = default;

  virtual std::uint8_t AdapterCount() const = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbExec& srb) = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbAbort& srb) = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbHaInquiry& srb) = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbGetDevType& srb) = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbTimeouts& srb) = 0;
  virtual std::uint8_t Send(std::uint8_t adapter, SrbReset& srb) = 0;
  virtual std::vector<SkippedUnit> Skipped() const { return {}; }
  // As the service's, in this backend's own adapter numbering.
  virtual std::optional<UnitPlace> LocateUnit(std::uint8_t /*adapter*/, std::uint8_t /*target*/,
                                              std::uint8_t /*lun*/) const {
    return std::nullopt;
  }
  virtual UnitMechanics Mechanics(std::uint8_t /*adapter*/, std::uint8_t /*target*/, std::uint8_t /*lun*/) const {
    return UnitMechanics::Real;
  }
};

// A backend with no adapter that only carries units found but unusable, with their reasons: the
// composed service never routes a block to it, and its Skipped() joins the others'.
std::unique_ptr<HostAdapterBackend> MakeSkippedUnitsBackend(std::vector<SkippedUnit> skipped);

// Composes backends in the order given (real host adapters first, then the virtual one). Adapter
// numbers beyond the last backend get SS_INVALID_HA; the service version is 1.
std::unique_ptr<AspiService> ComposeAspiService(std::vector<std::unique_ptr<HostAdapterBackend>> backends);

}  // namespace ferrolite
