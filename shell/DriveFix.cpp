#include "shell/DriveFix.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace ferrolite {
namespace {

// The SG backend's wording: "permission denied (group NAME may open it)", "...no sg module...",
// and strerror(EBUSY).
constexpr std::string_view kDenied = "permission denied";
constexpr std::string_view kGroupStart = "(group ";
constexpr std::string_view kGroupEnd = " may open it)";
constexpr std::string_view kSgModule = "sg module";
constexpr std::string_view kBusy = "Device or resource busy";

std::string FixFor(const SkippedUnit& unit) {
  const std::string_view reason = unit.reason;
  if (reason.starts_with(kDenied)) {
    const std::size_t start = reason.find(kGroupStart);
    const std::size_t end = reason.rfind(kGroupEnd);
    if (start != std::string_view::npos && end != std::string_view::npos && end > start + kGroupStart.size()) {
      const std::string group(reason.substr(start + kGroupStart.size(), end - start - kGroupStart.size()));
      return "Add your user to the group " + group + " (sudo usermod -aG " + group +
             " $USER), then log out and in again.";
    }
    return "Give your user read and write access to " + unit.device + ".";
  }
  if (reason.find(kSgModule) != std::string_view::npos)
    return "Load the SCSI generic driver (sudo modprobe sg), then start Ferrolite again.";
  if (reason.find(kBusy) != std::string_view::npos)
    return "Close the program that holds the drive, then start Ferrolite again.";
  return {};
}

}  // namespace

std::string DriveFixText(std::span<const SkippedUnit> skipped) {
  if (skipped.empty()) return "No CD drive was found: plug one in, or switch the virtual drives back on.";
  std::vector<std::string> fixes;
  for (const SkippedUnit& unit : skipped) {
    std::string fix = FixFor(unit);
    if (!fix.empty() && std::find(fixes.begin(), fixes.end(), fix) == fixes.end()) fixes.push_back(std::move(fix));
  }
  std::string text;
  for (const std::string& fix : fixes) {
    if (!text.empty()) text += '\n';
    text += fix;
  }
  return text;
}

}  // namespace ferrolite
