// INQUIRY and TEST UNIT READY.
#include <algorithm>
#include <array>
#include <string_view>

#include "emu/MmcCommands.h"

namespace ferrolite::emu {
namespace {

// Standard INQUIRY data, 36 bytes.
constexpr std::size_t kStandardInquiryLength = 36;
constexpr std::uint8_t kPeripheralCdDvd = 0x05;
// Peripheral qualifier 011b with type 1Fh: no logical unit at this number.
constexpr std::uint8_t kNoUnitHere = 0x7F;
constexpr std::uint8_t kRemovableMedium = 0x80;
constexpr std::uint8_t kVersionScsi2 = 0x02;  // ISO 0, ECMA 0, ANSI 2
constexpr std::uint8_t kResponseDataFormat = 0x02;

// Left-aligned ASCII, blank-padded, cut to the field; anything unprintable becomes a blank.
void PutAsciiField(std::span<std::uint8_t> field, std::string_view text) {
  std::fill(field.begin(), field.end(), std::uint8_t{' '});
  const std::size_t n = std::min(field.size(), text.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    field[i] = (c >= 0x20 && c < 0x7F) ? c : std::uint8_t{' '};
  }
}

std::array<std::uint8_t, kStandardInquiryLength> StandardInquiryData(const DriveIdentity& id, std::uint8_t lun) {
  std::array<std::uint8_t, kStandardInquiryLength> d{};
  d[0] = lun == 0 ? kPeripheralCdDvd : kNoUnitHere;
  d[1] = kRemovableMedium;
  d[2] = kVersionScsi2;
  d[3] = kResponseDataFormat;
  d[4] = kStandardInquiryLength - 5;  // additional length: the bytes after byte 4
  const std::span<std::uint8_t> bytes(d);
  PutAsciiField(bytes.subspan(8, 8), id.vendor);
  PutAsciiField(bytes.subspan(16, 16), id.product);
  PutAsciiField(bytes.subspan(32, 4), id.revision);
  return d;
}

}  // namespace

CommandResult Inquiry(CommandContext& ctx) {
  const auto cdb = InquiryCdb::Parse(ctx.cdb);
  // No vital product data pages: only the standard data exists.
  if (cdb.evpd || cdb.cmdDt || cdb.pageCode != 0) return CommandResult::Check(sense::kInvalidFieldInCdb);
  const auto data = StandardInquiryData(ctx.config.identity, ctx.lun);
  return CommandResult::Good(TransferIn(ctx.dataIn, data, cdb.allocationLength));
}

CommandResult TestUnitReady(CommandContext& ctx) {
  if (const auto notReady = ctx.state.NotReady(ctx.now)) return CommandResult::Check(*notReady);
  return CommandResult::Good();
}

}  // namespace ferrolite::emu
