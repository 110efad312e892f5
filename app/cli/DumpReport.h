#pragma once
// The end of a dump: the files written, the figures of the run and, after a failure, the reason
// and how to resume.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/Console.h"
#include "app/cli/JobFiles.h"
#include "disc/U_TocObj.h"
#include "engine/SectorMap.h"
#include "hashes/ImageHasher.h"
#include "util/AsciiText.h"
#include "util/SectorRanges.h"

namespace ferrolite::cli {

struct DumpOutcome {
  bool success = false;
  std::string reason;                  // the engine's last status line
  std::int32_t resumeSector = 0;       // where the engine says a later run should start
  std::int32_t startSector = 0;        // where this run started
  SectorRanges unreadable;             // the drive could not read them
  SectorRanges generated;              // the disc has nothing readable there
  std::string mapSummary;              // every range not plainly read, with what the image holds there
  std::vector<std::string> hashLines;  // the DAT lines of the tracks and the image
  std::int32_t bytesPerSector = 0;     // of the records read (2448 with sub-channel)
  double seconds = 0.0;
  bool interrupted = false;  // Ctrl-C or SIGTERM stopped it
  std::optional<ImageDigests> digests;
  std::vector<SectorMap::Range> mapRanges;
};

void PrintSummary(Console& console, const JobFiles& files, bool subchannel, bool cue, const DumpOutcome& outcome,
                  std::span<const std::string> commandLine);
// The same as one JSON document, with the drive (its DriveJson) and the disc's TOC.
nlohmann::json SummaryJson(const JobFiles& files, bool subchannel, bool cue, const DumpOutcome& outcome,
                           std::span<const std::string> commandLine, nlohmann::json drive, const TRawToc& toc);

// The command line again with --resume auto in place of any --resume, quoted for a POSIX shell.
std::string ResumeCommand(std::span<const std::string> commandLine);
// The command line as typed, quoted for a POSIX shell.
std::string CommandText(std::span<const std::string> commandLine);
using ferrolite::ShellQuote;

}  // namespace ferrolite::cli
