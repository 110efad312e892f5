#pragma once
// What the engine reports during a dump, gathered for the progress display and the summary.
// The events fire on the copy thread; the main thread reads the figures.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/cli/Console.h"
#include "engine/CdDrive.h"

namespace ferrolite::cli {

// The start of the status line gap sensing gives for every sector it tries.
inline constexpr std::string_view kPerSectorStatus = "Sensing FINE GAP end (";

class DumpEvents {
 public:
  explicit DumpEvents(Console& console) : console_(console) {}
  DumpEvents(const DumpEvents&) = delete;
  DumpEvents& operator=(const DumpEvents&) = delete;

  // Hooks the drive's events (status lines are shown as they come). The drive must go before this
  // object does: a copy thread given up by a forced abort may still raise events until the drive
  // object has joined it.
  void Hook(TCdDrive& drive);

  // From here on sense errors are shown as well (the test reads of probing fail by design).
  void ShowSenseErrors() { showSense_.store(true); }

  std::int32_t BadSectors() const { return badSectors_.load(); }
  std::int32_t LastLba() const { return lastLba_.load(); }
  bool Ended() const { return ended_.load(); }
  bool Succeeded() const { return succeeded_.load(); }
  std::string LastStatus() const;
  // The last per-sector status line while one is the latest (gap sensing); empty otherwise.
  std::string Activity() const;

 private:
  Console& console_;
  std::atomic<bool> showSense_{false};
  std::atomic<std::int32_t> badSectors_{0};
  std::atomic<std::int32_t> lastLba_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> succeeded_{false};
  mutable std::mutex mutex_;
  std::string lastStatus_;
  std::string activity_;
  std::string lastSense_;
  std::uint16_t lastSpeed_ = 0;
};

}  // namespace ferrolite::cli
