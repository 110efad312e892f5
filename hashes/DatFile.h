#pragma once
// DAT lines: the digests of a dump as disc-preservation databases list files, one element a file,
//   <rom name="NAME (Track 1).bin" size="BYTES" crc="8 hex" md5="32 hex" sha1="40 hex"/>
// (lowercase hexadecimal, the size in bytes), so that a dump can be held against a database entry
// line by line.
//
// Track files are named as those databases name split tracks: "NAME.bin" when the disc has a single
// track, otherwise "NAME (Track N).bin", the number in two digits when any track number has two
// ("Track 01" ... "Track 12") and in one otherwise ("Track 1" ... "Track 9"). The whole image comes
// last, under the image file's own name ("NAME.QSI"): that is the file a dump holds.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hashes/Digests.h"
#include "hashes/ImageHasher.h"

namespace ferrolite {

// The names of a disc's split track files by the rule above, one per number given, in that order.
std::vector<std::string> TrackFileNames(std::string_view name, std::span<const std::int32_t> numbers);
// One element; `fileName` is escaped for an XML attribute.
std::string DatRomLine(std::string_view fileName, const Digests& digests);
// The tracks' lines, then the image's.
std::vector<std::string> DatLines(std::string_view name, std::string_view imageFileName, const ImageDigests& digests);
// Writes DatLines to NAME.dat beside `image` (NAME: the image's name without its extension), one a
// line and nothing else, replacing an earlier file; returns its path. HashError when it cannot.
std::filesystem::path WriteDatFile(const std::filesystem::path& image, const ImageDigests& digests);

}  // namespace ferrolite
