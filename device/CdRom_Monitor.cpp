// The disc monitor: an idle-priority thread that watches the selected drive while the user picks a
// disc, reads the TOC of each newly inserted one and hands a summary of it to the window.
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "aspi/WnASPI32.h"
#include "device/CdRom.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

constexpr std::uint8_t kQuietSpeedFactor = 4;  // the drive stays quiet while it is only watched
constexpr std::uint8_t kFastestSpeedFactor = 255;
constexpr std::uint32_t kReadyTimeoutMs = 10000;
constexpr std::int64_t kSectorBytes = 2352;
constexpr std::int32_t kCdTextMark = 100;  // added to the audio track count of a disc with CD-Text

// Clears the busy flag however a TOC read ends, so that a failed one cannot lock the address.
class BusyScope {
 public:
  explicit BusyScope(TDeviceType& device) : device_(device) { device_.SetBusy(true); }
  ~BusyScope() { device_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TDeviceType& device_;
};

}  // namespace

void TCdROM::StartMonitor(std::int32_t intervalMs, MonitorCallback callback) {
  // One worker at a time: both would issue commands through the device's one command block.
  if (CopyThreadAlive()) return;
  // A monitor already running is restarted with the new interval and callback.
  StopMonitor();
  FMonitorInterval = std::max(intervalMs, std::int32_t{1});  // a round without a pause would spin
  FMonitorCallback = std::move(callback);
  FMonitorStop = std::make_unique<platform::Event>(FPlatform.GetClock(), "monitor stop");
  FMonitorRunning.store(true);
  FMonitorThread = platform::Thread(FPlatform.GetClock(), platform::ThreadPriority::Idle, "ferrolite mon",
                                    [this] { MonitorLoop(); });
}

void TCdROM::StopMonitor() {
  if (!FMonitorThread.Joinable()) return;
  FMonitorStop->Set();
  FMonitorThread.Join();
  FMonitorStop.reset();
  FMonitorRunning.store(false);
}

void TCdROM::MonitorLoop() {
  const auto report = [this](const std::string& title, std::int64_t bytes, std::int32_t data, std::int32_t audio) {
    if (FMonitorCallback) FMonitorCallback(*this, title, bytes, data, audio);
  };
  const auto reportNoDisc = [&] { report(MessageText(45, "Not ready or no CD"), 0, 0, 0); };

  try {
    SetReadSpeed(kQuietSpeedFactor);
    do {
      if (!TestUnitReady(FHostAdapter, FTarget, FLun, kReadyTimeoutMs)) {
        ClearToc();
        FDiscTitle.clear();
        reportNoDisc();
      } else if (TocDirty() || !HasToc()) {
        const BusyScope busy(*this);
        if (ReadToc()) {
          SetTocDirty(false);
          const std::int32_t audio = FToc.AudioTrackCount() + (FToc.HasCdText ? kCdTextMark : 0);
          if (FToc.HasAudioTracks()) static_cast<void>(ProbeReadMethods());
          report(FDiscTitle, std::int64_t{FToc.LastLeadOutLba()} * kSectorBytes, FToc.DataTrackCount(), audio);
        } else {
          FDiscTitle.clear();
          reportNoDisc();
        }
      }
    } while (FMonitorStop->Wait(platform::Millis(FMonitorInterval)) == platform::WaitResult::TimedOut);
  } catch (const std::exception& e) {
    // An error ends the monitor; the window only misses the updates.
    if (OnStatus)
      OnStatus(*this, FormatText(MessageText(37, "Exception %s occured in Read engine"), {std::string_view(e.what())}));
  } catch (...) {
    if (OnStatus) OnStatus(*this, FormatText(MessageText(37, "Exception %s occured in Read engine"), {"unknown"}));
  }
  try {
    SetReadSpeed(kFastestSpeedFactor);
  } catch (const std::exception&) {
    // The drive keeps the quiet speed; the next speed change of a read sets it again.
  }
  FMonitorRunning.store(false);
}

}  // namespace ferrolite
