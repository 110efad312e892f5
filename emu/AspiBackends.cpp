#include "emu/AspiBackends.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"
#include "platform/linux/SgBackend.h"

namespace ferrolite::emu {
namespace {

// Carries only the reason why the virtual drives could not be set up; it has no adapters, so the
// composed service never routes a block to it.
class UnusableVirtualDrives final : public HostAdapterBackend {
 public:
  explicit UnusableVirtualDrives(std::string reason) : skipped_{{"virtual drives", std::move(reason)}} {}
  std::uint8_t AdapterCount() const override { return 0; }
  std::uint8_t Send(std::uint8_t, SrbExec& srb) override { return Refuse(srb); }
  std::uint8_t Send(std::uint8_t, SrbAbort& srb) override { return Refuse(srb); }
  std::uint8_t Send(std::uint8_t, SrbHaInquiry& srb) override { return Refuse(srb); }
  std::uint8_t Send(std::uint8_t, SrbGetDevType& srb) override { return Refuse(srb); }
  std::uint8_t Send(std::uint8_t, SrbTimeouts& srb) override { return Refuse(srb); }
  std::uint8_t Send(std::uint8_t, SrbReset& srb) override { return Refuse(srb); }
  std::vector<SkippedUnit> Skipped() const override { return skipped_; }

 private:
  template <class Block>
  static std::uint8_t Refuse(Block& srb) {
    srb.SetStatus(SS_INVALID_HA);
    return SS_INVALID_HA;
  }
  std::vector<SkippedUnit> skipped_;
};

}  // namespace

AspiSetup DefaultAspiSetup(const platform::Platform& platform) {
  AspiSetup setup;
  setup.platform = platform;
  setup.makeBackends = [](const platform::Platform& p) {
    std::vector<std::unique_ptr<HostAdapterBackend>> backends;
    backends.push_back(platform::MakeSgBackend(p));
    try {
      auto drives = LoadVirtualDriveList();
      if (!drives.empty()) backends.push_back(MakeVirtualHostAdapter(p, std::move(drives)));
    } catch (const std::exception& e) {
      backends.push_back(std::make_unique<UnusableVirtualDrives>(e.what()));
    }
    return backends;
  };
  return setup;
}

AspiSetup DefaultAspiSetup(const platform::Platform& platform, std::vector<VirtualDriveConfig> extra) {
  if (extra.empty()) return DefaultAspiSetup(platform);
  if (extra.size() > VirtualHostAdapter::kMaxDrives)
    throw std::invalid_argument("more than " + std::to_string(VirtualHostAdapter::kMaxDrives) + " virtual drives");
  AspiSetup setup;
  setup.platform = platform;
  // Copied at every load: a configuration shares its disc, so copies are cheap.
  setup.makeBackends = [extra = std::move(extra)](const platform::Platform& p) {
    std::vector<std::unique_ptr<HostAdapterBackend>> backends;
    backends.push_back(platform::MakeSgBackend(p));
    std::vector<VirtualDriveConfig> drives = extra;
    std::string problem;
    try {
      auto configured = LoadVirtualDriveList();
      const std::size_t room = VirtualHostAdapter::kMaxDrives - drives.size();
      if (configured.size() > room)
        problem = std::to_string(configured.size() - room) + " configured drive(s) left out: the adapter holds " +
                  std::to_string(VirtualHostAdapter::kMaxDrives);
      configured.resize(std::min(configured.size(), room));
      for (auto& c : configured) drives.push_back(std::move(c));
    } catch (const std::exception& e) {
      problem = e.what();
    }
    backends.push_back(MakeVirtualHostAdapter(p, std::move(drives)));
    if (!problem.empty()) backends.push_back(std::make_unique<UnusableVirtualDrives>(problem));
    return backends;
  };
  return setup;
}

}  // namespace ferrolite::emu
