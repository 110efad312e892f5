#pragma once
// The CUE sheet of an exported file set: the master sheet's tracks, flags, indexes, codes and
// CD-Text, with relative file names (one image, or a FILE line per track file) so that readers
// find the files beside the sheet wherever the set is moved.
#include <string>

#include "disc/ExportLayout.h"
#include "disc/U_TocObj.h"
#include "disc/WriteResult.h"

namespace ferrolite {

TWriteResult SaveExportCue(const TRawToc& toc, const ExportLayout& layout, const std::string& path);

}  // namespace ferrolite
