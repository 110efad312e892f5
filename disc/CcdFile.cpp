#include "disc/CcdFile.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "disc/OutputFile.h"

namespace ferrolite {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::int32_t kFramesPerMinute = 4500;
constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kLeadInWrap = 450000;  // 100 minutes: lead-in frames are stored negative

std::string Hex(std::uint8_t v) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02x", v);
  return text.data();
}

// Mode of a track as the file counts it: 0 audio (CD+G too), 1 Mode 1, 2 Mode 2 (CD-I too).
int CcdMode(const TTrack& t) {
  switch (t.Mode) {
    case 1:
      return 1;
    case 2:
    case 4:
      return 2;
    default:
      return 0;
  }
}

// One time of a descriptor back as its minute, second and frame bytes, and as an LBA.
void PutTime(std::ostream& out, char prefix, std::int32_t frames) {
  const std::int32_t v = frames < 0 ? frames + kLeadInWrap : frames;
  out << prefix << "Min=" << v / kFramesPerMinute << kEol;
  out << prefix << "Sec=" << (v / kFramesPerSecond) % 60 << kEol;
  out << prefix << "Frame=" << v % kFramesPerSecond << kEol;
  out << prefix << "LBA=" << frames - kPregapFrames << kEol;
}

}  // namespace

TWriteResult SaveCcdFile(const TRawToc& toc, const std::string& path) {
  try {
    if (toc.EntryCount() == 0 || toc.TrackCount == 0) return {"the disc has no tracks to export"};
    std::ofstream out;
    if (!OpenReplacingFile(path, out)) return {"the file cannot be replaced or created"};
    out << "[CloneCD]" << kEol << "Version=3" << kEol;
    out << "[Disc]" << kEol << "TocEntries=" << toc.EntryCount() << kEol << "Sessions=" << int{toc.SessionCount} << kEol
        << "DataTracksScrambled=0" << kEol << "CDTextLength=0" << kEol;
    if (!toc.Catalog.empty()) out << "CATALOG=" << toc.Catalog << kEol;
    for (std::int64_t s = 1; s <= toc.SessionCount; ++s) {
      const TTrack* a0 = toc.SessionEntry(s);
      const TTrack* first = a0 != nullptr ? a0->NextTrack : nullptr;
      out << "[Session " << s << "]" << kEol << "PreGapMode=" << (first != nullptr ? CcdMode(*first) : 0) << kEol
          << "PreGapSubC=0" << kEol;
    }
    for (std::size_t i = 0; i < toc.EntryCount(); ++i) {
      const TTrack& e = *toc.GetEntry(static_cast<std::int64_t>(i));
      out << "[Entry " << i << "]" << kEol << "Session=" << int{e.Session} << kEol << "Point=" << Hex(e.Point) << kEol
          << "ADR=" << Hex(e.Adr()) << kEol << "Control=" << Hex(e.AdrControl & 0x0F) << kEol
          << "TrackNo=" << int{e.Tno} << kEol;
      PutTime(out, 'A', e.ATime);
      out << "Zero=" << int{e.Zero} << kEol;
      PutTime(out, 'P', e.PTime);
    }
    for (std::int64_t n = 1; n <= toc.TrackCount; ++n) {
      const TTrack* t = toc.GetTrack(n);
      if (t == nullptr) return {"the disc model lacks track " + std::to_string(n)};
      out << "[TRACK " << int{t->Point} << "]" << kEol << "MODE=" << CcdMode(*t) << kEol;
      if (!t->Isrc.empty()) out << "ISRC=" << t->Isrc << kEol;
      // The first track's pregap before LBA 0 lies in the lead-in, outside the image.
      if (t->Index[0] >= 0 && t->Index[0] < t->Index[1]) out << "INDEX 0=" << t->Index[0] << kEol;
      for (std::size_t k = 1; k <= t->UsedIndexCount(); ++k) out << "INDEX " << k << "=" << t->Index[k] << kEol;
    }
    out.close();
    if (out.fail()) return {"the file could not be written"};
    return {};
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

}  // namespace ferrolite
