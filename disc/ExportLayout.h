#pragma once
// The files of an exported set and where each track's sectors lie in them: one image for every
// track (its first record LBA 0), or one file per track holding the track's stretch of the image.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disc/TrackStretch.h"
#include "disc/U_TocObj.h"

namespace ferrolite {

struct TrackFile {
  std::string name;         // as the sheet names it
  std::int32_t origin = 0;  // the sector of the file's first record
  std::int32_t first = 0;   // the track's stretch: sectors [first, end)
  std::int32_t end = 0;
};

struct ExportLayout {
  std::vector<TrackFile> tracks;  // track n at [n - 1]

  const TrackFile* ForTrack(std::int64_t n) const;
  bool SingleFile() const;
};

// Every track in `image`. std::invalid_argument unless every track has a stretch in the image.
ExportLayout SingleImageLayout(const TRawToc& toc, const std::string& image);
// Track n in names[n - 1], holding its stretch. std::invalid_argument unless every track has a
// stretch of its own in the image and a name.
ExportLayout SplitLayout(const TRawToc& toc, std::span<const std::string> names);

}  // namespace ferrolite
