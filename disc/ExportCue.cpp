#include "disc/ExportCue.h"

#include <fstream>
#include <optional>

#include "disc/OutputFile.h"

namespace ferrolite {
namespace {

constexpr std::string_view kEol = "\r\n";

std::string TwoDigits(std::uint32_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

}  // namespace

TWriteResult SaveExportCue(const TRawToc& toc, const ExportLayout& layout, const std::string& path) {
  try {
    if (toc.TrackCount == 0 || layout.tracks.size() != toc.TrackCount) return {"the disc has no tracks to export"};
    std::ofstream out;
    if (!OpenReplacingFile(path, out)) return {"the file cannot be replaced or created"};
    if (!toc.Catalog.empty()) out << "CATALOG " << toc.Catalog << kEol;
    // Disc-level texts before any FILE line: readers take texts after a TRACK line as the track's.
    if (const TTrack* disc = toc.GetTrack(0)) disc->WriteCueDiscTexts(out);
    const std::string* openFile = nullptr;
    std::uint8_t session = 0;
    for (std::int64_t n = 1; n <= toc.TrackCount; ++n) {
      const TTrack* t = toc.GetTrack(n);
      const TrackFile* file = layout.ForTrack(n);
      if (t == nullptr || file == nullptr) return {"the disc model lacks track " + std::to_string(n)};
      if (toc.SessionCount > 1 && t->Session != session) out << "REM SESSION " << TwoDigits(t->Session) << kEol;
      session = t->Session;
      if (openFile == nullptr || *openFile != file->name) {
        out << "FILE \"" << file->name << "\" BINARY" << kEol;
        openFile = &file->name;
      }
      std::optional<std::int32_t> pregapFrom;
      if (!layout.SingleFile()) {
        // A track file starts with the track's stretch: what precedes index 1 there is its pregap.
        pregapFrom = file->first;
      } else if (t->FirstInSession && t->Session > 1) {
        // In one image a later session's first track takes in the lead-out and lead-in before it,
        // so that a reader that knows nothing of sessions still sees where the previous track ends.
        pregapFrom = toc.SessionLeadOutLba(t->Session - 1);
      }
      t->WriteCueTrack(out, pregapFrom, file->origin);
    }
    out.close();
    if (out.fail()) return {"the file could not be written"};
    return {};
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

}  // namespace ferrolite
