#include "backends/AspiBackends.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "aspi/sg/SgBackend.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"

namespace ferrolite::emu {
namespace {

constexpr const char* kProblemCaption = "Virtual drives left out";

// The configured drives after `extra`, as many as the adapter has room for, and what kept any
// configured drive out.
VirtualDriveList WithConfigured(std::vector<VirtualDriveConfig> extra) {
  VirtualDriveList all{std::move(extra), {}};
  VirtualDriveList configured;
  try {
    configured = LoadVirtualDriveList();
  } catch (const std::exception& e) {
    configured.problems.emplace_back(e.what());
  }
  const std::size_t room = VirtualHostAdapter::kMaxDrives - all.drives.size();
  if (configured.drives.size() > room) {
    configured.problems.push_back(std::to_string(configured.drives.size() - room) +
                                  " configured drive(s) left out: the adapter holds " +
                                  std::to_string(VirtualHostAdapter::kMaxDrives));
    configured.drives.resize(room);
  }
  for (auto& c : configured.drives) all.drives.push_back(std::move(c));
  all.problems = std::move(configured.problems);
  return all;
}

}  // namespace

AspiSetup DefaultAspiSetup(const platform::Platform& platform) { return DefaultAspiSetup(platform, {}); }

AspiSetup DefaultAspiSetup(const platform::Platform& platform, std::vector<VirtualDriveConfig> extra) {
  if (extra.size() > VirtualHostAdapter::kMaxDrives)
    throw std::invalid_argument("more than " + std::to_string(VirtualHostAdapter::kMaxDrives) + " virtual drives");
  AspiSetup setup;
  setup.platform = platform;
  // Copied at every load: a configuration shares its disc, so copies are cheap.
  setup.makeBackends = [extra = std::move(extra)](const platform::Platform& p) {
    std::vector<std::unique_ptr<HostAdapterBackend>> backends;
    backends.push_back(platform::MakeSgBackend(p));
    VirtualDriveList drives = WithConfigured(extra);
    if (!drives.drives.empty()) backends.push_back(MakeVirtualHostAdapter(p, std::move(drives.drives)));
    if (!drives.problems.empty()) {
      std::vector<SkippedUnit> skipped;
      for (const std::string& reason : drives.problems) skipped.push_back({"virtual drives", reason});
      backends.push_back(MakeSkippedUnitsBackend(std::move(skipped)));
      // Told as the service loads, so they are seen even when no drive at all is left to use.
      std::string text;
      for (const std::string& problem : drives.problems) text += (text.empty() ? "" : "\n") + problem;
      p.Tell(text, kProblemCaption, platform::PromptIcon::Warning);
    }
    return backends;
  };
  return setup;
}

}  // namespace ferrolite::emu
