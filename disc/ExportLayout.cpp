#include "disc/ExportLayout.h"

#include <stdexcept>

namespace ferrolite {

const TrackFile* ExportLayout::ForTrack(std::int64_t n) const {
  if (n < 1 || static_cast<std::uint64_t>(n) > tracks.size()) return nullptr;
  return &tracks[static_cast<std::size_t>(n - 1)];
}

bool ExportLayout::SingleFile() const {
  for (const TrackFile& t : tracks)
    if (t.name != tracks.front().name) return false;
  return true;
}

ExportLayout SingleImageLayout(const TRawToc& toc, const std::string& image) {
  const std::vector<TrackStretch> stretches = ImageTrackStretches(toc);
  if (stretches.size() != toc.TrackCount) throw std::invalid_argument("not every track has sectors in the image");
  ExportLayout layout;
  for (const TrackStretch& s : stretches) layout.tracks.push_back({image, 0, s.first, s.end});
  return layout;
}

ExportLayout SplitLayout(const TRawToc& toc, std::span<const std::string> names) {
  const std::vector<TrackStretch> stretches = ImageTrackStretches(toc);
  if (stretches.size() != toc.TrackCount || names.size() != stretches.size())
    throw std::invalid_argument("not every track has sectors of its own in the image");
  ExportLayout layout;
  for (std::size_t i = 0; i < stretches.size(); ++i)
    layout.tracks.push_back({names[i], stretches[i].first, stretches[i].first, stretches[i].end});
  return layout;
}

}  // namespace ferrolite
