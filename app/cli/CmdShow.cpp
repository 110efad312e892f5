// ferrolite-cli show FILE.QST [--json]: what a dump's TOC file holds (sessions, tracks, indexes,
// CD-Text, the files it names), as text or as JSON.
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/cli/Commands.h"
#include "app/cli/DumpToc.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/JsonToc.h"
#include "codec/ECC.h"

namespace ferrolite::cli {
namespace {

// "LBA 000300 (00:04:00)": the time is the position in the image, whose first record is LBA 0.
std::string At(std::int32_t lba) {
  std::array<char, 48> text{};
  if (lba < 0) {
    std::snprintf(text.data(), text.size(), "LBA %d (in the lead-in)", lba);
  } else {
    const Msf m = FrameToMsf(lba);
    std::snprintf(text.data(), text.size(), "LBA %06d (%.2x:%.2x:%.2x)", lba, m.minute, m.second, m.frame);
  }
  return text.data();
}

std::string_view Kind(const TTrack& t) {
  switch (t.Mode) {
    case 1:
      return "Mode 1";
    case 2:
      return "Mode 2";
    case 3:
      return "CD+G";
    case 4:
      return "CD-I";
    default:
      return "Audio";
  }
}

void ShowTexts(Console& out, const std::string& indent, const TTrack& t) {
  const std::array<std::pair<const char*, const std::string*>, 10> texts{{
      {"Title", &t.Title},
      {"Performer", &t.Performer},
      {"Songwriter", &t.Songwriter},
      {"Composer", &t.Composer},
      {"Arranger", &t.Arranger},
      {"Message", &t.Message},
      {"Disc ID", &t.DiscId},
      {"Genre", &t.Genre},
      {"Closed information", &t.ClosedInfo},
      {"UPC/EAN or ISRC", &t.UpcIsrc},
  }};
  for (const auto& [label, value] : texts)
    if (!value->empty()) out.Line(indent + label + ": " + DiscTextUtf8(*value));
}

std::string FlagWords(const TTrack& t) {
  std::string words;
  if (t.AdrControl & 0x02) words += ", digital copy permitted";
  if (t.AdrControl & 0x01) words += ", pre-emphasis";
  if (t.AdrControl & 0x08) words += ", four channels";
  return words;
}

void ShowText(Console& out, const TRawToc& toc, const std::filesystem::path& path) {
  out.Line("TOC file: " + path.string());
  out.Line("Image: " + toc.ImageFileName);
  if (!toc.SubchannelFileName.empty()) out.Line("Sub-channel: " + toc.SubchannelFileName);
  if (!toc.VolumeLabel.empty()) out.Line("Volume label: " + DiscTextUtf8(toc.VolumeLabel));
  if (!toc.SystemId.empty()) out.Line("System: " + DiscTextUtf8(toc.SystemId));
  if (!toc.Comment.empty()) out.Line("Comment: " + DiscTextUtf8(toc.Comment));
  if (!toc.Catalog.empty()) out.Line("Catalogue number (MCN): " + toc.Catalog);
  out.Line(std::to_string(toc.SessionCount) + " session(s), " + std::to_string(toc.TrackCount) +
           " track(s), lead-out at " + At(toc.LeadOutLba));
  if (const TTrack* disc = toc.GetTrack(0); disc != nullptr && disc->HasCdText()) {
    out.Line("CD-Text of the disc:");
    ShowTexts(out, "  ", *disc);
  }
  for (std::int64_t s = 1; s <= toc.SessionCount; ++s) {
    std::string head = "Session " + std::to_string(s);
    if (const auto leadOut = toc.SessionLeadOutLba(s)) head += ", lead-out at " + At(*leadOut);
    out.Line(head);
    for (std::int64_t n = 1; n <= toc.TrackCount; ++n) {
      const TTrack* t = toc.GetTrack(n);
      if (t == nullptr || t->Session != s) continue;
      std::array<char, 8> number{};
      std::snprintf(number.data(), number.size(), "%.2d", int{t->Point});
      out.Line("  Track " + std::string(number.data()) + "  " + std::string(Kind(*t)) + FlagWords(*t) + ", " +
               std::to_string(t->EndLba - t->Index[1]) + " sectors");
      if (t->Index[0] < t->Index[1]) out.Line("    Index 00 (pregap) at " + At(t->Index[0]));
      for (std::size_t k = 1; k <= t->UsedIndexCount(); ++k) {
        std::snprintf(number.data(), number.size(), "%.2d", static_cast<int>(k));
        out.Line("    Index " + std::string(number.data()) + " at " + At(t->Index[k]));
      }
      out.Line("    Ends before " + At(t->EndLba));
      if (!t->Isrc.empty()) out.Line("    ISRC: " + t->Isrc);
      ShowTexts(out, "    ", *t);
    }
  }
}

}  // namespace

int RunShow(const CommandContext& context) {
  const std::filesystem::path path = context.options.tocFile;
  TRawToc toc;
  LoadDumpToc(path, toc);
  if (context.options.json) {
    context.console.Line(JsonText(TocJson(toc)));
  } else {
    ShowText(context.console, toc, path);
  }
  return kExitOk;
}

}  // namespace ferrolite::cli
