#include "engine/DumpJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/ECC.h"
#include "util/DiskSpace.h"
#include "util/Format.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::int64_t kRoomToSpare = 10000;  // the TOC file, the sheet, the map and the log

std::filesystem::path Sibling(const std::filesystem::path& toc, const char* extension) {
  return std::filesystem::path(toc).replace_extension(extension);
}

std::string Quoted(const std::filesystem::path& p) { return p.string(); }

// Why an output file cannot be written where it is asked for, if it cannot.
std::optional<std::string> OutputProblem(const std::filesystem::path& file) {
  const std::filesystem::path normal = std::filesystem::absolute(file).lexically_normal();
  const auto first = normal.begin() == normal.end() ? normal.end() : std::next(normal.begin());
  if (first != normal.end() && *first == "dev")
    return Quoted(file) + " lies in /dev: dumps are written to files, not devices";
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;  // a new file
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return Quoted(file) + " is a folder";
  return Quoted(file) + (S_ISFIFO(info.st_mode) ? " is a FIFO" : " is a device or another special file");
}

// Whole records of a file of `recordSize`-byte records.
std::int64_t Records(const std::filesystem::path& file, std::size_t recordSize) {
  return FileSize64(file) / static_cast<std::int64_t>(recordSize);
}

TJobPlan Refuse(std::string why) { return {false, std::move(why), 0, {}}; }

}  // namespace

TJobFiles TJobFiles::Beside(const std::filesystem::path& toc) {
  return {toc,
          Sibling(toc, ".QSI"),
          Sibling(toc, ".QSS"),
          Sibling(toc, ".CUE"),
          Sibling(toc, ".map"),
          Sibling(toc, ".log"),
          Sibling(toc, ".dat")};
}

std::optional<std::string> DiscDifference(const TRawToc& saved, const TRawToc& now) {
  if (saved.SessionCount != now.SessionCount)
    return FormatText("the image was taken from a disc of %d sessions, this one has %d",
                      {std::int64_t{saved.SessionCount}, std::int64_t{now.SessionCount}});
  if (saved.TrackCount != now.TrackCount)
    return FormatText("the image was taken from a disc of %d tracks, this one has %d",
                      {std::int64_t{saved.TrackCount}, std::int64_t{now.TrackCount}});
  for (std::int64_t n = 1; n <= now.TrackCount; ++n) {
    const TTrack* a = saved.GetTrack(n);
    const TTrack* b = now.GetTrack(n);
    if (a == nullptr || b == nullptr) return FormatText("track %d is missing", {n});
    if (a->Session != b->Session)
      return FormatText("track %d lies in session %d on the image's disc, in session %d on this one",
                        {n, std::int64_t{a->Session}, std::int64_t{b->Session}});
    if (a->IsAudioMode() != b->IsAudioMode() || a->Mode != b->Mode)
      return FormatText(
          "track %d is %s on the image's disc, %s on this one",
          {n, std::string_view(a->IsAudioMode() ? "audio" : FormatText("mode %d", {std::int64_t{a->Mode}})),
           std::string_view(b->IsAudioMode() ? "audio" : FormatText("mode %d", {std::int64_t{b->Mode}}))});
    if (a->Index[1] != b->Index[1])
      return FormatText("track %d starts at sector %d on the image's disc, at %d on this one",
                        {n, std::int64_t{a->Index[1]}, std::int64_t{b->Index[1]}});
  }
  if (saved.LastLeadOutLba() != now.LastLeadOutLba())
    return FormatText("the image's disc ends at sector %d, this one at %d",
                      {std::int64_t{saved.LastLeadOutLba()}, std::int64_t{now.LastLeadOutLba()}});
  if (!saved.Catalog.empty() && !now.Catalog.empty() && saved.Catalog != now.Catalog)
    return "the image's disc has the catalogue number " + saved.Catalog + ", this one " + now.Catalog;
  return std::nullopt;
}

std::optional<std::string> JobFilesProblem(const TJobFiles& files) {
  for (const auto* file : {&files.toc, &files.image, &files.subchannel, &files.cue, &files.map, &files.log, &files.dat})
    if (auto problem = OutputProblem(*file)) return problem;
  // The CUE sheet names the image between double quotes, with no way to write one inside.
  if (files.image.string().find('"') != std::string::npos)
    return Quoted(files.image) + ": a CUE sheet cannot name a file whose name holds a double quote";
  return std::nullopt;
}

std::int64_t JobRoomShortfall(const TJobFiles& files, const TRawToc& disc, bool subchannel,
                              const FreeSpaceSource& freeSpace) {
  const std::int64_t record = static_cast<std::int64_t>(subchannel ? kRecordWithSubSize : kSectorSize);
  const std::int64_t needed = std::int64_t{disc.LastLeadOutLba()} * record + kRoomToSpare;
  const std::filesystem::path folder = files.toc.parent_path();
  const std::int64_t available =
      (freeSpace ? freeSpace(folder) : DiskFreeBytes(folder)) + FileSize64(files.image) + FileSize64(files.subchannel);
  return available < needed ? needed - available : 0;
}

std::int64_t HeldSectors(const TJobFiles& files, bool subchannel) {
  const std::int64_t image = Records(files.image, kSectorSize);
  return subchannel ? std::min(image, Records(files.subchannel, kSubchannelSize)) : image;
}

TJobPlan PlanJob(const TJobFiles& files, const TJobRequest& request, const TRawToc& disc, const TocLoader& loadToc,
                 const FreeSpaceSource& freeSpace) {
  if (auto problem = JobFilesProblem(files)) return Refuse(std::move(*problem));

  const std::int32_t total = disc.LastLeadOutLba();
  const std::int64_t held = HeldSectors(files, request.subchannel);
  const std::int64_t existing = FileSize64(files.image) + FileSize64(files.subchannel);

  TJobPlan plan{true, {}, 0, {}};
  switch (request.start) {
    case TJobStart::NewImage:
      if (existing > 0 && request.existing != TExistingImage::Overwrite)
        return Refuse(
            FormatText("%s already holds an image (%d sectors): --resume auto continues it, --overwrite "
                       "starts a new one",
                       {Quoted(files.image), Records(files.image, kSectorSize)}));
      break;
    case TJobStart::ResumeAuto:
      if (held == 0) {
        plan.note = "No partial image at " + Quoted(files.image) + ": starting a new image.";
        break;
      }
      if (held > total)
        return Refuse(FormatText("%s holds %d sectors, more than this disc's %d: it is not a partial dump of this disc",
                                 {Quoted(files.image), held, std::int64_t{total}}));
      plan.startSector = static_cast<std::int32_t>(held);
      plan.note = FormatText("Resuming at sector %d (the sectors %s holds).", {held, Quoted(files.image)});
      break;
    case TJobStart::ResumeAt:
      if (request.sector >= total)
        return Refuse(FormatText("sector %d lies beyond the disc (%d sectors)",
                                 {std::int64_t{request.sector}, std::int64_t{total}}));
      plan.startSector = request.sector;
      break;
  }

  // A partial image continues only on the disc it was taken from.
  if (plan.startSector > 0) {
    TRawToc saved;
    if (!loadToc || !loadToc(files.toc, saved))
      return Refuse(Quoted(files.toc) + " is missing or cannot be read: nothing shows which disc " +
                    Quoted(files.image) + " was taken from (--overwrite starts a new image)");
    if (const auto difference = DiscDifference(saved, disc))
      return Refuse("The disc in the drive is not the one " + Quoted(files.image) + " was taken from: " + *difference +
                    " (--overwrite starts a new image)");
  }

  // Room for the whole image; what the files hold already is room too.
  if (const std::int64_t shortfall = JobRoomShortfall(files, disc, request.subchannel, freeSpace); shortfall > 0) {
    const std::int64_t record = static_cast<std::int64_t>(request.subchannel ? kRecordWithSubSize : kSectorSize);
    const std::int64_t needed = std::int64_t{total} * record + kRoomToSpare;
    return Refuse(FormatText("Not enough room in %s: the dump needs %s, there are %s. You need additional %s free.",
                             {files.toc.parent_path().string(), FormatByteSize(needed),
                              FormatByteSize(needed - shortfall), FormatByteSize(shortfall)}));
  }
  return plan;
}

}  // namespace ferrolite
