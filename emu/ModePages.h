#pragma once
// The drive's mode parameters: the block descriptor and the mode pages, each with current,
// default and changeable values, as MODE SENSE reports them and MODE SELECT changes them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emu/ScsiSense.h"
#include "emu/VirtualDriveConfig.h"

namespace ferrolite::emu {

enum class PageControl : std::uint8_t { Current = 0, Changeable = 1, Default = 2, Saved = 3 };

namespace page {
inline constexpr std::uint8_t kReadErrorRecovery = 0x01;
inline constexpr std::uint8_t kCapabilities = 0x2A;
inline constexpr std::uint8_t kVendorSpeed = 0x31;
inline constexpr std::uint8_t kAll = 0x3F;
}  // namespace page

inline constexpr std::uint32_t kDefaultBlockLength = 2048;

struct BlockDescriptor {
  std::uint8_t densityCode = 0;
  std::uint32_t blockLength = kDefaultBlockLength;
  friend bool operator==(const BlockDescriptor&, const BlockDescriptor&) = default;
};

// Block lengths a MODE SELECT block descriptor may choose: user data, Mode 2 user data, raw,
// raw with Q and raw with P-W sub-channel.
bool IsSupportedBlockLength(std::uint32_t length);

// 1x in kB/s (75 sectors of 2352 bytes a second) times ten, to keep the arithmetic whole.
inline constexpr std::uint32_t kOneXTenthsKbps = 1764;

// The read speed a drive settles on when asked for `requestedKbps`: the fastest whole multiple
// of 1x not above the request (at least 1x), or its maximum when asked for that much or more.
std::uint16_t RoundReadSpeed(std::uint32_t requestedKbps, std::uint16_t maxKbps);

class ModeParameters {
 public:
  explicit ModeParameters(const VirtualDriveConfig& config);

  // Power-on values of every page and of the block descriptor.
  void RestoreDefaults();

  // Current, default or changeable (a mask) block descriptor.
  BlockDescriptor Descriptor(PageControl pc = PageControl::Current) const;
  void SetDescriptor(const BlockDescriptor& d) { descriptor_ = d; }

  bool HasPage(std::uint8_t code) const { return Find(code) != nullptr; }
  // Appends page `code` (page::kAll: every page, ascending) in the form `pc` asks for; saved
  // values do not exist. False, with nothing appended, for a page this drive does not have.
  bool AppendPages(std::uint8_t code, PageControl pc, std::vector<std::uint8_t>& out) const;

  // One page of a MODE SELECT parameter list, its two header bytes included. Every page of a list
  // is checked before any is applied, so that a refused list changes nothing.
  std::optional<Sense> CheckPage(std::span<const std::uint8_t> page) const;
  void ApplyPage(std::span<const std::uint8_t> page);

  // The lock state bit of page 2Ah mirrors PREVENT ALLOW MEDIUM REMOVAL.
  void SetLockState(bool locked);

  std::uint8_t RecoveryFlags() const;
  std::uint8_t ReadRetryCount() const;

  // Block lengths this drive's profile can deliver (2368 and 2448 need their sub-channel form).
  bool AcceptsBlockLength(std::uint32_t length) const;

  // The read speed in force, which page 2Ah reports and page 31h mirrors as a factor code.
  std::uint16_t ReadSpeedKbps() const { return readSpeedKbps_; }
  std::uint16_t MaxReadSpeedKbps() const { return maxReadSpeedKbps_; }
  // Rounds the request as the drive allows (RoundReadSpeed) and returns the speed set.
  std::uint16_t SetReadSpeed(std::uint32_t requestedKbps);

 private:
  struct Page {
    std::vector<std::uint8_t> current;
    std::vector<std::uint8_t> defaults;
    std::vector<std::uint8_t> changeable;  // bit mask; its two header bytes are unused
    std::uint8_t Code() const { return defaults[0] & 0x3F; }
  };
  const Page* Find(std::uint8_t code) const;
  Page* Find(std::uint8_t code);

  std::vector<Page> pages_;  // ascending page code
  BlockDescriptor descriptor_;
  std::uint16_t maxReadSpeedKbps_;
  std::uint16_t readSpeedKbps_;
  bool rawBlocks_;  // 2448-byte blocks
  bool qBlocks_;    // 2368-byte blocks
};

}  // namespace ferrolite::emu
