#include "disc/U_CUE_Utils.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <ostream>

#include "codec/ECC.h"
#include "disc/OutputFile.h"
#include "disc/U_TocObj.h"

namespace ferrolite {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kTrackIndent = "    ";
constexpr std::string_view kItemIndent = "      ";

std::string TwoDigits(std::uint32_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// A BCD byte in two hexadecimal digits, which read as its decimal value.
std::string BcdDigits(std::uint8_t b) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  return {kHex[b >> 4], kHex[b & 0x0F]};
}

void PutQuoted(std::ostream& out, std::string_view indent, std::string_view keyword, const std::string& text) {
  if (text.empty()) return;
  out << indent << keyword << " \"" << text << '"' << kEol;
}

}  // namespace

std::string_view CueTrackType(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return "MODE1/2352";
    case 2:
      return "MODE2/2352";
    case 3:
      return "CDG";
    case 4:
      return "CDI/2352";
    default:
      return "AUDIO";
  }
}

std::string CueFlagWords(std::uint8_t adr_control) {
  std::string words;
  if (adr_control & 0x02) words += "DCP ";
  if (adr_control & 0x08) words += "4CH ";
  if (adr_control & 0x01) words += "PRE ";
  return words;
}

void TTrack::WriteCueTrack(std::ostream& out, std::optional<std::int32_t> pregapFrom, std::int32_t origin) const {
  if (Point >= 1 && Point <= 99) {
    out << kTrackIndent << "TRACK " << TwoDigits(Point) << ' ' << CueTrackType(Mode) << kEol;
    if (const std::string flags = CueFlagWords(AdrControl); !flags.empty())
      out << kItemIndent << "FLAGS " << flags << kEol;
    PutQuoted(out, kItemIndent, "PERFORMER", Performer);
    PutQuoted(out, kItemIndent, "SONGWRITER", Songwriter);
    PutQuoted(out, kItemIndent, "TITLE", Title);
    if (!Isrc.empty()) out << kItemIndent << "ISRC " << Isrc << kEol;
    // Positions within the image file, whose first record is LBA 0: no two-second offset. The
    // first track's pregap lies in the lead-in before LBA 0; what of it is on the disc (a hidden
    // track before index 1) is its INDEX 00 from the start of the file.
    const auto put = [&out, origin](std::uint32_t number, std::int32_t lba) {
      const Msf at = FrameToMsf(lba - origin);
      out << kItemIndent << "INDEX " << TwoDigits(number) << ' ' << BcdDigits(at.minute) << ':' << BcdDigits(at.second)
          << ':' << BcdDigits(at.frame) << kEol;
    };
    const std::int32_t pregap = pregapFrom.value_or(std::max(Index[0], 0));
    if (pregap < Index[1]) put(0, pregap);
    for (std::size_t i = 1; i <= UsedIndexCount(); ++i) put(static_cast<std::uint32_t>(i), Index[i]);
  }
}

void TTrack::WriteCueDiscTexts(std::ostream& out) const {
  PutQuoted(out, "", "PERFORMER", Performer);
  PutQuoted(out, "", "SONGWRITER", Songwriter);
  PutQuoted(out, "", "TITLE", Title);
}

TWriteResult TRawToc::SaveCueSheet(const std::string& path) const {
  try {
    if (FEntries.empty()) return {"the disc has no tracks"};
    std::ofstream out;
    if (!OpenReplacingFile(path.empty() ? FileName : path, out)) return {"the file cannot be replaced or created"};
    if (!Catalog.empty()) out << "CATALOG " << Catalog << kEol;
    out << "FILE \"" << ImageFileName << "\" BINARY" << kEol;
    // The disc's texts stand before every track: readers take texts after a TRACK line as that
    // track's, whichever session's A0 entry carries them in the model.
    if (const TTrack* disc = GetTrack(0)) disc->WriteCueDiscTexts(out);
    for (const auto& entry : FEntries) {
      if (entry->Point == kPointFirstTrack && SessionCount > 1)
        out << "REM SESSION " << TwoDigits(entry->Session) << kEol;
      std::optional<std::int32_t> pregapFrom;
      // A later session's first track takes in the lead-out and lead-in before it, so that a
      // reader that knows nothing of sessions still sees where the previous track ends.
      if (entry->FirstInSession && entry->Session > 1) pregapFrom = SessionLeadOutLba(entry->Session - 1);
      entry->WriteCueTrack(out, pregapFrom);
    }
    out.close();
    if (out.fail()) return {"the file could not be written"};
    return {};
  } catch (const std::exception& e) {
    return {e.what()};
  } catch (...) {
    return {"an unknown exception"};
  }
}

}  // namespace ferrolite
