// Construction, workspace and buffers, messages and packed addresses of the device base.
#include <algorithm>
#include <new>

#include "aspi/AspiOrphans.h"
#include "device/CdRom.h"
#include "util/Format.h"

namespace ferrolite {

TDeviceType::TDeviceType(AspiConnection& aspi, const platform::Platform& platform)
    : FAspi(aspi),
      FPlatform(platform),
      FCommandBlock(std::make_unique<SrbExec>()),
      FEvent(std::make_unique<platform::Event>(platform.GetClock())),
      FResetEvent(std::make_unique<platform::Event>(platform.GetClock())) {
  try {
    FWorkspace = AllocBuffer(kWorkspaceSize, true);
  } catch (const DeviceError& e) {
    throw DeviceError(std::string("Critical : Could not create virtual workspace (") + e.what() + ")");
  }
  FTimeout = kDefaultTimeoutMs;
}

TDeviceType::~TDeviceType() {
  // A request the service still holds must not find its block freed: it goes to the service's
  // keeping, which frees it once the service itself is gone.
  RetireIfPending();
  for (auto& a : FAbandoned)
    if (a.block->Status() == SS_PENDING || !a.event->IsSet())
      FAspi.KeepOrphanedRequest({std::move(a.block), platform::LockedBuffer(), std::move(a.event)});
  // Another owner's block stays theirs; its event, which the service may still signal, does not.
  for (auto& a : FAbandonedForeign)
    if (!a.event->IsSet()) FAspi.KeepOrphanedRequest({nullptr, platform::LockedBuffer(), std::move(a.event)});
}

void TDeviceType::Sleep(platform::Millis duration) const { FPlatform.GetClock().SleepFor(duration); }

void TDeviceType::MechanicsPause(platform::Millis duration) const {
  const AspiService* service = FAspi.Service();
  if (service != nullptr && service->Mechanics(FHostAdapter, FTarget, FLun) == UnitMechanics::Instant) return;
  Sleep(duration);
}

template <class Block>
bool TDeviceType::PollStatus(const Block& block) const {
  auto& clock = FPlatform.GetClock();
  const auto start = clock.Now();
  while (block.Status() == SS_PENDING) {
    if (platform::ElapsedMs(start, clock.Now()) > FTimeout) return false;
    clock.SleepFor(platform::Millis(10));
  }
  return true;
}
template bool TDeviceType::PollStatus(const SrbExec&) const;
template bool TDeviceType::PollStatus(const SrbHaInquiry&) const;
template bool TDeviceType::PollStatus(const SrbGetDevType&) const;

void TDeviceType::RetireIfPending() {
  // An abandoned request is done once its status is final and its event signalled (the service
  // signals after storing the status).
  std::erase_if(FAbandoned, [](const Abandoned& a) { return a.block->Status() != SS_PENDING && a.event->IsSet(); });
  if (!FCommandSubmitted) return;
  FCommandSubmitted = false;
  if (FCommandBlock->Status() != SS_PENDING) return;
  FAbandoned.push_back({std::move(FCommandBlock), std::move(FEvent)});
  FCommandBlock = std::make_unique<SrbExec>();
  FEvent = std::make_unique<platform::Event>(FPlatform.GetClock());
}

SrbExec& TDeviceType::CommandBlock() {
  RetireIfPending();
  FCommandBlock->Clear();
  return *FCommandBlock;
}

std::span<std::uint8_t> TDeviceType::WorkBuffer(std::size_t offset, std::size_t clear) {
  if (FWorkspace == nullptr || offset >= kDataAreaSize) return {};
  std::span<std::uint8_t> area(FWorkspace + offset, kDataAreaSize - offset);
  std::fill_n(area.begin(), std::min(clear, area.size()), std::uint8_t{0});
  return area;
}

std::uint8_t* TDeviceType::AllocBuffer(std::size_t size, bool zero) {
  BufferModel record;
  try {
    record.memory = platform::LockedBuffer(size);
  } catch (const std::bad_alloc&) {
    throw DeviceError(
        FormatText(MessageText(31, "Unable to reserve a %d bytes memory object"), {static_cast<std::int64_t>(size)}));
  }
  // Page memory comes zeroed from the system, heap memory is zeroed by the platform: both honour
  // the zero-fill request.
  record.size = size;
  record.zero = zero;
  record.model = record.memory.Mapped() ? 1 : 2;
  std::uint8_t* data = record.memory.Data();
  try {
    FBuffers.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    throw DeviceError("Couldn't store the buffer structure");
  }
  return data;
}

bool TDeviceType::FreeBuffer(const std::uint8_t* p) {
  const auto it =
      std::find_if(FBuffers.begin(), FBuffers.end(), [p](const BufferModel& b) { return b.memory.Data() == p; });
  if (p == nullptr || it == FBuffers.end()) throw DeviceError("Unknown buffer is released");
  if (it->model != 1 && it->model != 2) throw DeviceError("Unknown memory model");
  if (p == FWorkspace) FWorkspace = nullptr;
  FBuffers.erase(it);
  return true;
}

std::string TDeviceType::MessageText(int msgNo, std::string_view englishDefault) {
  std::string text(englishDefault);
  if (OnTranslate) OnTranslate(*this, msgNo, text);
  return text;
}

std::uint32_t TDeviceType::PackAddress(std::uint8_t adapter, std::uint8_t target, bool writer, std::uint8_t lun) {
  return std::uint32_t{lun} | (std::uint32_t{target} << 8) | (std::uint32_t{adapter} << 16) | (writer ? 1u << 24 : 0u);
}

TDeviceType::UnpackedAddress TDeviceType::UnpackAddress(std::uint32_t tag) {
  return {static_cast<std::uint8_t>(tag >> 16), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag),
          (tag & (1u << 24)) != 0};
}

bool TDeviceType::MatchAddress(std::uint32_t tag, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                               int writer) {
  const UnpackedAddress a = UnpackAddress(tag);
  if (a.adapter != adapter || a.target != target || a.lun != lun) return false;
  return writer < 0 || a.writer == (writer != 0);
}

}  // namespace ferrolite
