#include "app/cli/Session.h"

#include <algorithm>
#include <exception>

#include "app/cli/ExitCodes.h"
#include "aspi/WnASPI32.h"
#include "backends/AspiBackends.h"
#include "emu/VirtualDriveFiles.h"

namespace ferrolite::cli {
namespace {

constexpr std::string_view kEmptySource = "empty";

emu::VirtualDriveConfig LoadSpec(const VirtualSpec& spec) {
  try {
    if (spec.source == kEmptySource) {
      // The demo drive's settings with its disc taken out: the sidecar is read and checked as usual.
      emu::VirtualDriveConfig config = emu::LoadVirtualDrive(emu::kDemoSource, spec.sidecar);
      config.medium = nullptr;
      config.source = std::string(kEmptySource);
      return config;
    }
    return emu::LoadVirtualDrive(spec.source, spec.sidecar);
  } catch (const std::exception& e) {
    throw CliError(kExitUsage, "--virtual " + spec.source + ": " + e.what());
  }
}

std::string Address(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  return std::to_string(adapter) + ":" + std::to_string(target) + ":" + std::to_string(lun);
}

std::string Reason(TProbeSkip reason) {
  switch (reason) {
    case TProbeSkip::Crashed:
      break;
    case TProbeSkip::Busy:
      return "another Ferrolite process was still probing it; try again when it is done";
  }
  return "a probe of this unit crashed Ferrolite; --forget-crashes clears the mark and probes it again";
}

}  // namespace

Session::Session(const platform::Platform& platform, const std::vector<VirtualSpec>& virtuals) {
  std::vector<emu::VirtualDriveConfig> extra;
  for (const VirtualSpec& spec : virtuals) extra.push_back(LoadSpec(spec));
  hasVirtuals_ = !extra.empty();
  ConfigureAspi(emu::DefaultAspiSetup(platform, std::move(extra)));
  LoadAspi();
  if (!AspiAvailable()) {
    UnloadAspi();
    throw CliError(kExitNoDrive, "No host adapter found: there is no drive to use.");
  }
  try {
    drive_ = std::make_unique<TCdDrive>(*LoadedAspi(), platform);
  } catch (...) {
    UnloadAspi();
    throw;
  }
}

Session::~Session() {
  drive_.reset();
  UnloadAspi();
}

const std::vector<TDriveLine>& Session::Lines() { return drive_->DeviceList(); }

std::vector<SkippedUnit> Session::Skipped() const {
  const AspiService* service = Aspi();
  std::vector<SkippedUnit> skipped = service != nullptr ? service->Skipped() : std::vector<SkippedUnit>{};
  for (const TSkippedAddress& a : drive_->SkippedAddresses())
    skipped.push_back({Address(a.Adapter, a.Target, a.Lun), Reason(a.Reason)});
  return skipped;
}

std::string Session::LeftOut(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const {
  for (const TSkippedAddress& a : drive_->SkippedAddresses())
    if (a.Adapter == adapter && a.Target == target && a.Lun == lun)
      return Address(adapter, target, lun) + " was not probed: " + Reason(a.Reason);
  return {};
}

std::optional<std::size_t> Session::Find(const DriveSpec& spec) {
  const auto& lines = Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    switch (spec.kind) {
      case DriveSpec::Kind::Index:
        if (static_cast<std::int64_t>(i) == spec.index) return i;
        break;
      case DriveSpec::Kind::Address:
        if (TDeviceType::MatchAddress(lines[i].Address, spec.adapter, spec.target, spec.lun, -1)) return i;
        break;
      case DriveSpec::Kind::ScsiAddress:
        if (const DriveView view = View(i); !view.kernelAddress.empty()) {
          const auto& s = spec.scsi;
          if (view.kernelAddress == std::to_string(s[0]) + ":" + std::to_string(s[1]) + ":" + std::to_string(s[2]) +
                                        ":" + std::to_string(s[3]))
            return i;
        }
        break;
      case DriveSpec::Kind::Node:
        if (std::find(lines[i].Nodes.begin(), lines[i].Nodes.end(), spec.node) != lines[i].Nodes.end()) return i;
        break;
    }
  }
  return std::nullopt;
}

DriveView Session::View(std::size_t index) {
  const TDriveLine& line = Lines().at(index);
  const TDeviceType::UnpackedAddress unit = TDeviceType::UnpackAddress(line.Address);
  const AspiService* service = Aspi();
  return MakeDriveView(index, line,
                       service != nullptr ? service->LocateUnit(unit.adapter, unit.target, unit.lun) : std::nullopt);
}

std::size_t Session::Select(const std::optional<DriveSpec>& spec) {
  const auto& lines = Lines();
  std::optional<std::size_t> index;
  if (spec) {
    index = Find(*spec);
    if (!index) {
      std::string what;
      switch (spec->kind) {
        case DriveSpec::Kind::Index:
          what = "number " + std::to_string(spec->index);
          break;
        case DriveSpec::Kind::Address:
          what = "at " + Address(spec->adapter, spec->target, spec->lun);
          break;
        case DriveSpec::Kind::ScsiAddress:
          what = "at " + std::to_string(spec->scsi[0]) + ":" + std::to_string(spec->scsi[1]) + ":" +
                 std::to_string(spec->scsi[2]) + ":" + std::to_string(spec->scsi[3]);
          break;
        case DriveSpec::Kind::Node:
          what = "with the node " + spec->node;
          break;
      }
      const std::string why =
          spec->kind == DriveSpec::Kind::Address ? LeftOut(spec->adapter, spec->target, spec->lun) : std::string();
      if (!why.empty()) throw CliError(kExitNoDrive, "No drive " + what + " in the list: " + why + ".");
      throw CliError(kExitNoDrive, "No drive " + what + " in the list (" + std::to_string(lines.size()) +
                                       " drive(s); see ferrolite-cli drives).");
    }
  } else if (hasVirtuals_) {
    // The run's own virtual drives sit first on the virtual adapter, the last host adapter.
    DriveSpec first;
    first.kind = DriveSpec::Kind::Address;
    first.adapter = static_cast<std::uint8_t>(AspiAdapterCount() - 1);
    index = Find(first);
    if (!index) {
      const std::string why = LeftOut(first.adapter, 0, 0);
      throw CliError(kExitNoDrive, "The --virtual drive did not come up" +
                                       (why.empty() ? std::string(" (see ferrolite-cli drives)") : ": " + why) + ".");
    }
  } else {
    if (lines.empty()) throw CliError(kExitNoDrive, "No CD drive found.");
    index = 0;
  }
  drive_->SelectDevice(static_cast<std::int64_t>(*index));
  drive_->Identify();
  return *index;
}

}  // namespace ferrolite::cli
