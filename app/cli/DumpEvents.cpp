#include "app/cli/DumpEvents.h"

#include "util/Format.h"

namespace ferrolite::cli {

void DumpEvents::Hook(TCdDrive& drive) {
  drive.OnStatus = [this](TDeviceType&, const std::string& text) {
    // Gap sensing says every sector it tries on the way back: that much goes into the progress
    // line, as a line of its own only when verbose.
    const bool perSector = text.rfind(kPerSectorStatus, 0) == 0;
    {
      const std::lock_guard lock(mutex_);
      lastStatus_ = text;
      lastSense_.clear();
      activity_ = perSector ? text : std::string();
    }
    if (perSector) {
      console_.Detail(text);
    } else {
      console_.Status(text);
    }
  };
  drive.OnSenseError = [this](TDeviceType&, const std::string& text, std::uint8_t key, std::uint8_t asc,
                              std::uint8_t ascq) {
    if (!showSense_.load()) return;
    {
      // A run over a damaged area repeats the same sense for every sector: shown once.
      const std::lock_guard lock(mutex_);
      if (text == lastSense_) return;
      lastSense_ = text;
    }
    console_.Status(FormatText("Drive: %s (%.2X/%.2X/%.2X)",
                               {std::string_view(text), std::int64_t{key}, std::int64_t{asc}, std::int64_t{ascq}}));
  };
  drive.OnFreeze = [this](TDeviceType&, bool frozen) {
    console_.Error(frozen ? "The drive does not answer any more: opening its tray ends the stuck command; "
                            "Ctrl-C three times offers to force the dump to stop."
                          : "The drive answers again.");
  };
  drive.OnProgress = [this](TCdROM&, std::int32_t lba) { lastLba_.store(lba); };
  drive.OnReadError = [this](TCdROM&, std::int32_t) { badSectors_.fetch_add(1); };
  drive.OnMethodChange = [this](TCdROM&, std::int32_t method) {
    console_.Status(method == 0 ? "Extraction method switched to nibble." : "Extraction method switched to gaps.");
  };
  drive.OnSpeedChange = [this](TCdROM&, std::uint16_t kbps) {
    {
      const std::lock_guard lock(mutex_);
      if (kbps == lastSpeed_) return;
      lastSpeed_ = kbps;
    }
    if (kbps == TCdROM::kUnknownSpeed) {
      console_.Status("Drive speed: max");
    } else if (kbps == 0) {
      console_.Status("Drive speed: cannot be set");
    } else {
      console_.Status(
          FormatText("Drive speed: x%d (%d kB/s)", {std::int64_t{KbpsToSpeedFactor(kbps)}, std::int64_t{kbps}}));
    }
  };
  drive.OnImageReady = [this](TCdROM& d) { console_.Status("TOC file written: " + d.Toc().FileName); };
  drive.OnExtractionEnd = [this](TCdROM&, bool success) {
    succeeded_.store(success);
    ended_.store(true);
  };
}

std::string DumpEvents::Activity() const {
  const std::lock_guard lock(mutex_);
  return activity_;
}

std::string DumpEvents::LastStatus() const {
  const std::lock_guard lock(mutex_);
  return lastStatus_;
}

}  // namespace ferrolite::cli
