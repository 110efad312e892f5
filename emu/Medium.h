#pragma once
// What the virtual drive holds in its tray. Disc sources implement this; the drive asks a medium
// only what its commands need.
#include <cstdint>

namespace ferrolite::emu {

class Disc;

class Medium {
 public:
  virtual ~Medium() = default;
  // Addressable sectors: the LBA of the last lead-out.
  virtual std::uint32_t CapacitySectors() const = 0;
  // The disc's layout and contents, when the medium is a readable disc (not just a size).
  virtual const Disc* AsDisc() const { return nullptr; }
};

// A medium known only by its size: enough for the tray, readiness and mode commands.
class SizedMedium final : public Medium {
 public:
  explicit SizedMedium(std::uint32_t sectors) : sectors_(sectors) {}
  std::uint32_t CapacitySectors() const override { return sectors_; }

 private:
  std::uint32_t sectors_;
};

}  // namespace ferrolite::emu
