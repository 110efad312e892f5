// One service over several host-adapter backends: global adapter numbers are handed out in the
// order of the backends, each backend sees its own numbers from 0.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "aspi/AspiService.h"

namespace ferrolite {
namespace {

class ComposedAspiService final : public AspiService {
 public:
  explicit ComposedAspiService(std::vector<std::unique_ptr<HostAdapterBackend>> backends)
      : backends_(std::move(backends)) {
    // Counted once: the numbering must not shift under the drive list while the service lives.
    unsigned total = 0;
    for (const auto& backend : backends_) {
      const std::uint8_t count = backend != nullptr ? backend->AdapterCount() : 0;
      counts_.push_back(count);
      total += count;
    }
    total_ = static_cast<std::uint8_t>(std::min(total, 255U));
  }

  std::uint32_t GetSupportInfo() override {
    const std::uint32_t status = total_ > 0 ? SS_COMP : SS_NO_ADAPTERS;
    return std::uint32_t{total_} | (status << 8);
  }

  std::optional<std::uint32_t> GetDllVersion() override { return 1U; }

  std::uint8_t Send(SrbExec& srb) override {
    // Only a backend with a system call behind it writes one; cleared here so that a reused block
    // never shows an error of an earlier request.
    srb.SetSystemError(0);
    return Route(srb);
  }
  std::uint8_t Send(SrbAbort& srb) override { return Route(srb); }
  std::uint8_t Send(SrbHaInquiry& srb) override {
    const std::uint8_t status = Route(srb);
    // A backend only knows its own adapters; the caller asks how many the whole service has.
    if (status == SS_COMP) srb.SetAdapterCount(total_);
    return status;
  }
  std::uint8_t Send(SrbGetDevType& srb) override { return Route(srb); }
  std::uint8_t Send(SrbTimeouts& srb) override { return Route(srb); }
  std::uint8_t Send(SrbReset& srb) override { return Route(srb); }

  std::vector<SkippedUnit> Skipped() const override {
    std::vector<SkippedUnit> all;
    for (const auto& backend : backends_) {
      if (backend == nullptr) continue;
      auto part = backend->Skipped();
      all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
  }

  std::optional<UnitPlace> LocateUnit(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override {
    const auto owner = Owner(adapter);
    return owner ? backends_[owner->first]->LocateUnit(owner->second, target, lun) : std::nullopt;
  }

  UnitMechanics Mechanics(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override {
    const auto owner = Owner(adapter);
    return owner ? backends_[owner->first]->Mechanics(owner->second, target, lun) : UnitMechanics::Real;
  }

 private:
  // The backend holding global adapter `adapter`, and the adapter's number within it.
  std::optional<std::pair<std::size_t, std::uint8_t>> Owner(std::uint8_t adapter) const {
    unsigned local = adapter;
    for (std::size_t i = 0; i < backends_.size(); ++i) {
      if (local < counts_[i]) return std::pair{i, static_cast<std::uint8_t>(local)};
      local -= counts_[i];
    }
    return std::nullopt;
  }

  template <class Block>
  std::uint8_t Route(Block& srb) {
    if (const auto owner = Owner(srb.HostAdapter())) return backends_[owner->first]->Send(owner->second, srb);
    srb.SetStatus(SS_INVALID_HA);
    return SS_INVALID_HA;
  }

  std::vector<std::unique_ptr<HostAdapterBackend>> backends_;
  std::vector<std::uint8_t> counts_;
  std::uint8_t total_ = 0;
};

}  // namespace

std::unique_ptr<AspiService> ComposeAspiService(std::vector<std::unique_ptr<HostAdapterBackend>> backends) {
  return std::make_unique<ComposedAspiService>(std::move(backends));
}

namespace {

class SkippedUnitsBackend final : public HostAdapterBackend {
 public:
  explicit SkippedUnitsBackend(std::vector<SkippedUnit> skipped) : skipped_(std::move(skipped)) {}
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

std::unique_ptr<HostAdapterBackend> MakeSkippedUnitsBackend(std::vector<SkippedUnit> skipped) {
  return std::make_unique<SkippedUnitsBackend>(std::move(skipped));
}

}  // namespace ferrolite
