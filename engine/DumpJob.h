#pragma once
// One dump as a job: the files named after its TOC file, and the decision where it starts, made
// here for every front end before anything is written. A new image never replaces an existing
// one unasked; a partial image is continued only with the disc it was taken from; the output
// goes only to regular files with names a CUE sheet can hold, on a volume with room for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "disc/U_TocObj.h"

namespace ferrolite {

struct TJobFiles {
  std::filesystem::path toc;         // NAME.QST
  std::filesystem::path image;       // NAME.QSI
  std::filesystem::path subchannel;  // NAME.QSS
  std::filesystem::path cue;         // NAME.CUE
  std::filesystem::path map;         // NAME.map, the sector map
  std::filesystem::path log;         // NAME.log
  std::filesystem::path dat;         // NAME.dat, the hashes as DAT lines

  // The files beside `toc`, which is taken as it is.
  static TJobFiles Beside(const std::filesystem::path& toc);
};

// Where the user asks a dump to start.
enum class TJobStart : std::uint8_t {
  NewImage,    // from sector 0, into empty files
  ResumeAuto,  // after the sectors the image holds
  ResumeAt,    // at a given sector of the image
};
// What a new image may do to one that exists.
enum class TExistingImage : std::uint8_t { Keep, Overwrite };

struct TJobRequest {
  TJobStart start = TJobStart::NewImage;
  std::int32_t sector = 0;  // ResumeAt
  TExistingImage existing = TExistingImage::Keep;
  bool subchannel = false;  // the dump writes the sub-channel file (its size counts for the room)
};

struct TJobPlan {
  bool ok = false;
  std::string refusal;           // why not, one sentence naming the file and the way out
  std::int32_t startSector = 0;  // 0: a new image
  std::string note;              // said to the user when ok (a resume, or a new image for want of one)
};

// The saved TOC file of the job, when it can be read: nothing for a missing or unreadable file.
using TocLoader = std::function<bool(const std::filesystem::path& toc, TRawToc& into)>;

// Bytes available to the user in a folder (DiskFreeBytes unless a test says otherwise).
using FreeSpaceSource = std::function<std::int64_t(const std::filesystem::path& folder)>;

// Decides where the dump of `disc` (the TOC in the drive) into `files` starts. Reads only.
TJobPlan PlanJob(const TJobFiles& files, const TJobRequest& request, const TRawToc& disc, const TocLoader& loadToc,
                 const FreeSpaceSource& freeSpace = {});

// The sectors a partial image of the job holds: where a resumed dump goes on. With the sub-channel
// file written too, only as far as both files go.
std::int64_t HeldSectors(const TJobFiles& files, bool subchannel);

// Why the job's files cannot be written where they are named, if they cannot (a folder, a device,
// a name a CUE sheet cannot hold).
std::optional<std::string> JobFilesProblem(const TJobFiles& files);

// The bytes the whole image of `disc` still lacks in the job's folder (0 when it fits); what the
// job's image and sub-channel files hold already counts as room.
std::int64_t JobRoomShortfall(const TJobFiles& files, const TRawToc& disc, bool subchannel,
                              const FreeSpaceSource& freeSpace = {});

// What tells the disc of a saved TOC from the disc in the drive: sessions, tracks, their modes and
// starts, the lead-out, the catalogue number when both have one. Nothing when they agree.
std::optional<std::string> DiscDifference(const TRawToc& saved, const TRawToc& now);

}  // namespace ferrolite
