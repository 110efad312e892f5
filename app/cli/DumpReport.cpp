#include "app/cli/DumpReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/cli/JsonToc.h"
#include "app/cli/ProgressText.h"
#include "codec/ECC.h"
#include "hashes/Digests.h"
#include "util/Format.h"
#include "util/Various_utils.h"

namespace ferrolite::cli {
namespace {

void ShowFile(Console& console, const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    console.Line("  " + file.string() + "  (not written)");
    return;
  }
  const auto bytes = static_cast<std::int64_t>(size);
  console.Line(FormatText("  %s  %d bytes (%s)", {file.string(), bytes, FormatByteSize(bytes)}));
}

std::string RangesLine(std::string_view label, const SectorRanges& sectors) {
  std::string line = FormatText("%s: %d", {label, sectors.Count()});
  if (!sectors.Empty()) line += " (" + sectors.Text() + ")";
  return line;
}

nlohmann::json RangesJson(const SectorRanges& sectors) {
  nlohmann::json j = nlohmann::json::array();
  for (const SectorRanges::Range& r : sectors.Ranges()) j.push_back({{"first", r.first}, {"last", r.last}});
  return j;
}

nlohmann::json DigestsJson(const Digests& d) {
  return {{"size", d.size}, {"crc32", Crc32Text(d.crc32)}, {"md5", HexText(d.md5)}, {"sha1", HexText(d.sha1)}};
}

nlohmann::json FileJson(std::string_view kind, const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  return {{"kind", kind}, {"path", file.string()}, {"size", ec ? nlohmann::json(nullptr) : nlohmann::json(size)}};
}

}  // namespace

nlohmann::json SummaryJson(const JobFiles& files, bool subchannel, bool cue, const DumpOutcome& outcome,
                           std::span<const std::string> commandLine, nlohmann::json drive, const TRawToc& toc) {
  const std::int64_t sectors = ImageSectors(files.image);
  nlohmann::json fileList = nlohmann::json::array();
  fileList.push_back(FileJson("toc", files.toc));
  nlohmann::json image = FileJson("image", files.image);
  if (outcome.digests) image["hashes"] = DigestsJson(outcome.digests->image);
  fileList.push_back(std::move(image));
  if (subchannel) fileList.push_back(FileJson("subchannel", files.subchannel));
  if (cue) fileList.push_back(FileJson("cue", files.cue));
  fileList.push_back(FileJson("map", files.map));
  fileList.push_back(FileJson("log", files.log));
  if (outcome.digests) fileList.push_back(FileJson("dat", files.dat));
  nlohmann::json trackHashes = nlohmann::json::array();
  if (outcome.digests)
    for (const TrackDigests& t : outcome.digests->tracks)
      trackHashes.push_back({{"track", t.track.number},
                             {"first_sector", t.track.first},
                             {"end_sector", t.track.end},
                             {"hashes", DigestsJson(t.digests)}});
  nlohmann::json map = nlohmann::json::array();
  for (const SectorMap::Range& r : outcome.mapRanges)
    map.push_back({{"first", r.first}, {"count", r.count}, {"state", StateName(r.state)}});
  const std::string result = outcome.success       ? (outcome.unreadable.Empty() ? "complete" : "incomplete")
                             : outcome.interrupted ? "interrupted"
                                                   : "failed";
  nlohmann::json j{{"outcome", result},
                   {"drive", std::move(drive)},
                   {"toc", TocJson(toc)},
                   {"files", std::move(fileList)},
                   {"track_hashes", std::move(trackHashes)},
                   {"sectors", sectors},
                   {"sectors_this_run", std::max<std::int64_t>(0, sectors - outcome.startSector)},
                   {"start_sector", outcome.startSector},
                   {"unreadable", RangesJson(outcome.unreadable)},
                   {"generated", RangesJson(outcome.generated)},
                   {"map", std::move(map)},
                   {"seconds", outcome.seconds}};
  if (!outcome.success) {
    j["reason"] = outcome.reason;
    j["resume_sector"] = outcome.resumeSector;
    j["resume_command"] = ResumeCommand(commandLine);
  }
  return j;
}

std::string CommandText(std::span<const std::string> commandLine) {
  std::string command;
  for (const std::string& arg : commandLine) command += (command.empty() ? "" : " ") + ShellQuote(arg);
  return command;
}

std::string ResumeCommand(std::span<const std::string> commandLine) {
  std::string command;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    const std::string& arg = commandLine[i];
    if (i > 0 && arg == "--resume") {
      ++i;  // and its value
      continue;
    }
    if (i > 0 && arg.rfind("--resume=", 0) == 0) continue;
    if (!command.empty()) command += ' ';
    command += ShellQuote(arg);
  }
  return command + " --resume auto";
}

void PrintSummary(Console& console, const JobFiles& files, bool subchannel, bool cue, const DumpOutcome& outcome,
                  std::span<const std::string> commandLine) {
  const std::int64_t sectors = ImageSectors(files.image);
  console.Line(outcome.success ? "Dump complete." : "Dump failed: " + outcome.reason);
  console.Line("Files:");
  ShowFile(console, files.toc);
  ShowFile(console, files.image);
  if (subchannel) ShowFile(console, files.subchannel);
  if (cue) ShowFile(console, files.cue);
  const std::int64_t read = std::max<std::int64_t>(0, sectors - outcome.startSector);
  console.Line(FormatText("Sectors: %d (%d in this run)", {sectors, read}));
  // Every sector written without being read is named, so the image can be judged sector by sector.
  console.Line(RangesLine("Unreadable sectors", outcome.unreadable));
  console.Line(RangesLine("Generated sectors", outcome.generated));
  if (!outcome.mapSummary.empty()) console.Line("Not read at the first try: " + outcome.mapSummary);
  if (!outcome.hashLines.empty()) {
    console.Line("Hashes (also in " + files.dat.filename().string() + "):");
    for (const std::string& line : outcome.hashLines) console.Line("  " + line);
  }
  console.Line("Time: " + ClockText(outcome.seconds));
  const double bytes = static_cast<double>(read * outcome.bytesPerSector);
  const std::int64_t bytesPerSecond = outcome.seconds > 0 ? static_cast<std::int64_t>(bytes / outcome.seconds) : 0;
  console.Line("Average speed: " + SpeedFactorText(bytesPerSecond) +
               (bytesPerSecond > 0 ? " (" + FormatByteSize(bytesPerSecond) + "/s)" : std::string()));
  if (!outcome.success) {
    console.Line(FormatText("Resume sector: %d", {std::int64_t{outcome.resumeSector}}));
    console.Line("To resume: " + ResumeCommand(commandLine));
  }
}

}  // namespace ferrolite::cli
