#pragma once
// The control file of a raw image with sub-channel (NAME.ccd beside NAME.img and NAME.sub), written
// from the full TOC: [CloneCD], [Disc], one [Session n] per session, one [Entry n] per descriptor
// (A0, A1, A2, tracks and ADR-5 pointers) and one [TRACK n] per track with its mode and indexes
// (LBAs in the image, whose first record is LBA 0).
#include <string>

#include "disc/U_TocObj.h"
#include "disc/WriteResult.h"

namespace ferrolite {

TWriteResult SaveCcdFile(const TRawToc& toc, const std::string& path);

}  // namespace ferrolite
