#pragma once
// The text TOC file of a disc-at-once burner (NAME.toc): the session's type, catalogue number,
// CD-Text (language 0, English) and per track its mode (raw 2352-byte sectors), flags, ISRC,
// CD-Text and the stretch of its file it is burned from, with its pregap (START) and indexes.
// Audio in the image is little-endian as the disc holds it; its FILE lines say SWAP, since the
// burner takes raw audio files to be big-endian. One file describes one session.
#include <cstdint>
#include <string>
#include <string_view>

#include "disc/ExportLayout.h"
#include "disc/U_TocObj.h"
#include "disc/WriteResult.h"

namespace ferrolite {

TWriteResult SaveCdrdaoToc(const TRawToc& toc, const ExportLayout& layout, std::uint8_t session,
                           const std::string& path);

// The text as the file's strings hold it: printable ASCII as it is, a double quote and the
// backslash escaped, every other byte as a three-digit octal escape.
std::string CdrdaoString(std::string_view text);

}  // namespace ferrolite
