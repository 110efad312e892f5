#include "emu/DiscInformation.h"

#include "util/Endian.h"

namespace ferrolite::emu {
namespace {

// Byte 2: state of the last session 11b (complete) in bits 2-3, disc status 10b (complete) in
// bits 0-1; not erasable, data type 000b.
constexpr std::uint8_t kCompleteDiscStatus = (0x3 << 2) | 0x2;
// A complete disc has no next lead-in and no last possible lead-out left to report.
constexpr std::uint32_t kNotApplicable = 0xFFFFFFFF;

}  // namespace

std::optional<std::array<std::uint8_t, kDiscInformationSize>> StandardDiscInformation(const Disc& disc) {
  if (disc.sessions.empty() || disc.tracks.empty()) return std::nullopt;
  const DiscSession& last = disc.sessions.back();
  const std::size_t sessions = disc.sessions.size();
  std::array<std::uint8_t, kDiscInformationSize> info{};
  StoreBE16(std::span(info).first<2>(), static_cast<std::uint16_t>(kDiscInformationSize - 2));
  info[2] = kCompleteDiscStatus;
  info[3] = disc.tracks.front().number;
  // Session and track numbers of up to 16 bits: the low bytes here, the high bytes in 9-11.
  info[4] = static_cast<std::uint8_t>(sessions & 0xFF);
  info[5] = last.firstTrack;
  info[6] = last.lastTrack;
  // Byte 7 stays zero: no disc identification, bar code or application code to validate.
  // The disc type the first session's lead-in gives in A0h (00h, 10h CD-I or 20h CD-ROM XA).
  info[8] = disc.sessions.front().discType;
  info[9] = static_cast<std::uint8_t>(sessions >> 8);
  StoreBE32(std::span(info).subspan<16, 4>(), kNotApplicable);
  StoreBE32(std::span(info).subspan<20, 4>(), kNotApplicable);
  // Bytes 24-33: bar code, application code and the number of OPC table entries, all zero.
  return info;
}

}  // namespace ferrolite::emu
