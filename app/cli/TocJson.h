#pragma once
// A disc model as JSON: sessions, tracks with their indexes, codes and CD-Text, the disc's
// CD-Text and the file set the model names. One unit, so that every command that shows a TOC
// (info, the dump summary) shows the same document.
#include <nlohmann/json_fwd.hpp>

#include "disc/U_TocObj.h"

namespace ferrolite::cli {

nlohmann::json TocJson(const TRawToc& toc);

}  // namespace ferrolite::cli
