#include "aspi/sg/SgEnumerate.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "aspi/sg/SgSysfsText.h"
#include "util/AsciiText.h"

namespace ferrolite::platform {
namespace {

constexpr std::string_view kSgClass = "/sys/class/scsi_generic";
constexpr std::string_view kHostClass = "/sys/class/scsi_host";
// Every attribute we read is a short number or name; more than this is not a sysfs attribute.
constexpr std::size_t kAttributeLimit = 256;
constexpr std::uint64_t kCdRomType = 5;
// The sg_io_hdr interface (SG_IO) arrived with version 3 of the driver.
constexpr int kMinSgVersion = 30000;
// The adapter inquiry reports "highest target + 1" in one byte.
constexpr std::uint64_t kMaxTarget = 254;
constexpr std::uint64_t kMaxLun = 255;
constexpr std::uint64_t kMaxHost = std::numeric_limits<std::uint32_t>::max();
// The adapter number is one byte.
constexpr std::size_t kMaxAdapters = 255;
constexpr std::uint64_t kMaxTransferKb = std::numeric_limits<std::uint32_t>::max() / 1024;

std::string OpenFailureReason(SgSystem& system, const std::string& device, int error) {
  if (error != EACCES) return std::generic_category().message(error);
  const auto gid = system.FileGroup(device);
  if (!gid) return "permission denied";
  const auto name = system.GroupName(*gid);
  return "permission denied (group " + (name ? *name : std::to_string(*gid)) + " may open it)";
}

// The largest transfer the unit's block queue accepts, when it has a block device at all.
std::optional<std::uint32_t> ReadMaxTransfer(SgSystem& system, const std::string& nodeDir) {
  const std::string blockDir = nodeDir + "/device/block";
  auto names = system.ListDirectory(blockDir);
  if (!names) return std::nullopt;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    const auto text = system.ReadTextFile(blockDir + "/" + name + "/queue/max_hw_sectors_kb", kAttributeLimit);
    if (!text) continue;
    const auto kb = ParseDecimal(Trim(*text), std::numeric_limits<std::uint64_t>::max());
    if (!kb || *kb == 0) continue;
    return static_cast<std::uint32_t>(std::min(*kb, kMaxTransferKb) * 1024);
  }
  return std::nullopt;
}

std::string ReadProcName(SgSystem& system, std::uint32_t host) {
  const auto text =
      system.ReadTextFile(std::string(kHostClass) + "/host" + std::to_string(host) + "/proc_name", kAttributeLimit);
  return text ? std::string(Trim(*text)) : std::string();
}

auto AddressKey(const SgUnit& unit) { return std::tuple(unit.host, unit.channel, unit.target, unit.lun); }

}  // namespace

SgEnumeration EnumerateSgUnits(SgSystem& system) {
  SgEnumeration result;
  const auto names = system.ListDirectory(std::string(kSgClass));
  if (!names) {
    // Without the class no drive can be reached at all: say why, or the user sees an empty list.
    result.skipped.push_back({std::string(kSgClass), "no SCSI generic devices (the sg module is not loaded)"});
    return result;
  }

  // sg2 before sg10, so that the skipped list and duplicate choice do not depend on readdir order.
  std::vector<std::pair<std::uint32_t, std::string>> nodes;
  for (const std::string& name : *names) {
    if (const auto number = SgNodeNumber(name)) nodes.emplace_back(*number, name);
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<SgUnit> units;
  for (const auto& [number, name] : nodes) {
    const std::string nodeDir = std::string(kSgClass) + "/" + name;
    const std::string device = "/dev/" + name;

    const auto typeText = system.ReadTextFile(nodeDir + "/device/type", kAttributeLimit);
    const auto type = typeText ? ParseDecimal(Trim(*typeText), 255) : std::nullopt;
    if (type != kCdRomType) continue;

    const auto link = system.ReadLink(nodeDir + "/device");
    const auto address = link ? ParseScsiAddress(LastPathComponent(*link)) : std::nullopt;
    if (!address) {
      result.skipped.push_back({device, "unrecognised SCSI address"});
      continue;
    }
    if (address->host > kMaxHost || address->channel > kMaxHost || address->target > kMaxTarget ||
        address->lun > kMaxLun) {
      result.skipped.push_back({device, "SCSI address out of range"});
      continue;
    }

    SgUnit unit;
    unit.device = device;
    unit.host = static_cast<std::uint32_t>(address->host);
    unit.channel = static_cast<std::uint32_t>(address->channel);
    unit.target = static_cast<std::uint8_t>(address->target);
    unit.lun = static_cast<std::uint8_t>(address->lun);
    const auto same = std::find_if(units.begin(), units.end(),
                                   [&unit](const SgUnit& other) { return AddressKey(other) == AddressKey(unit); });
    if (same != units.end()) {
      result.skipped.push_back({device, "same SCSI address as " + same->device});
      continue;
    }

    const SgSystem::OpenResult opened = system.Open(device, O_RDWR | O_NONBLOCK);
    if (opened.fd < 0) {
      result.skipped.push_back({device, OpenFailureReason(system, device, opened.error)});
      continue;
    }
    unit.fd = SgFd(system, opened.fd);
    int version = 0;
    if (system.GetVersionNum(unit.fd.Get(), version) != 0 || version < kMinSgVersion) {
      result.skipped.push_back({device, "no SG_IO support"});
      continue;
    }
    unit.maxTransfer = ReadMaxTransfer(system, nodeDir);
    units.push_back(std::move(unit));
  }

  std::sort(units.begin(), units.end(), [](const SgUnit& a, const SgUnit& b) { return AddressKey(a) < AddressKey(b); });
  for (SgUnit& unit : units) {
    const bool sameAdapter = !result.adapters.empty() && result.adapters.back().host == unit.host &&
                             result.adapters.back().channel == unit.channel;
    if (!sameAdapter) {
      if (result.adapters.size() == kMaxAdapters) {
        result.skipped.push_back({unit.device, "too many host adapters"});
        continue;
      }
      SgAdapter adapter;
      adapter.host = unit.host;
      adapter.channel = unit.channel;
      adapter.procName = ReadProcName(system, unit.host);
      result.adapters.push_back(std::move(adapter));
    }
    result.adapters.back().units.push_back(std::move(unit));
  }
  return result;
}

}  // namespace ferrolite::platform
