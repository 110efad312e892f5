#pragma once
// One run's drives: the pass-through service with the machine's drives and the virtual ones
// (those configured and those of --virtual), the engine's drive object, the drive list and the
// chosen drive. The service is unloaded when the session ends, after the drive object is gone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/DriveView.h"
#include "app/cli/Options.h"
#include "aspi/AspiService.h"
#include "engine/CdDrive.h"
#include "platform/Platform.h"

namespace ferrolite::cli {

class Session {
 public:
  // Throws CliError: kExitUsage for a --virtual drive that cannot be read, kExitNoDrive when the
  // service has no host adapter at all.
  Session(const platform::Platform& platform, const std::vector<VirtualSpec>& virtuals);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  TCdDrive& Drive() { return *drive_; }
  // Scans on first use.
  const std::vector<TDriveLine>& Lines();
  // The units the service could not use, then the addresses the scan left out under the crash
  // guard (device "H:T:L", with what to do about it).
  std::vector<SkippedUnit> Skipped() const;

  // Selects and identifies the drive `spec` names or the default one (the first --virtual drive,
  // else the first of the list); returns its list index. Throws CliError(kExitNoDrive) when there
  // is no such drive.
  std::size_t Select(const std::optional<DriveSpec>& spec);

  // Where the list's drive `index` lives (nodes, kernel address, virtual source), for display.
  DriveView View(std::size_t index);

 private:
  std::optional<std::size_t> Find(const DriveSpec& spec);
  // "H:T:L was not probed: why" when the scan left that address out; empty otherwise.
  std::string LeftOut(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const;

  bool hasVirtuals_ = false;
  std::unique_ptr<TCdDrive> drive_;
};

}  // namespace ferrolite::cli
