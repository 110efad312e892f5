// The extraction run: set-up (TOC file, CUE sheet, image files and the resume point), the walk over
// the tracks, and the end of the run with its report. Data tracks and audio runs have files of
// their own.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

#include "disc/TrackStretch.h"
#include "engine/CdDrive.h"
#include "hashes/DatFile.h"

namespace ferrolite {
namespace {

constexpr platform::Millis kAfterExceptionPause{10};
constexpr platform::Millis kEndPause{100};
constexpr unsigned kSuccessToneHz = 1760;
constexpr unsigned kErrorToneHz = 330;
constexpr platform::Millis kSuccessTone{150};
constexpr platform::Millis kErrorTone{600};

std::string WithExtension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

// Whole records the sub-channel file holds; a missing file holds none.
std::int32_t SubchannelRecords(const std::filesystem::path& file) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec) return 0;
  return static_cast<std::int32_t>(
      std::min<std::uintmax_t>(bytes / kSubchannelSize, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void TCdDrive::CopyStatus(int msgNo, std::string_view text, std::initializer_list<FormatArg> args) {
  std::string line = MessageText(msgNo, text);
  // A text without arguments is shown as it stands (a translation may hold a lone '%').
  if (args.size() != 0) line = FormatText(line, args);
  if (OnStatus) OnStatus(*this, line);
}

void TCdDrive::WriteFailed(std::string_view path, std::string_view reason) {
  CopyStatus(62, "Error writing file %s (Readonly ?)", {path});
  // The fixed message guesses; the reason says what happened.
  if (OnStatus && !reason.empty()) OnStatus(*this, std::string(reason));
}

void TCdDrive::CopyProgress(std::int32_t lba) {
  if (OnProgress) OnProgress(*this, lba);
}

// Reading stops at a session's lead-out: the lead-out and the next lead-in are generated, and
// reads across that border fail and would cost the sectors before it. The hashes and split file
// sets cut the same stretches.
std::int32_t TCdDrive::StretchEndAfter(std::int64_t n) const { return TrackStretchEnd(FToc, n); }

std::int32_t TCdDrive::StretchStart(std::int64_t n) const { return TrackStretchStart(FToc, n); }

const TTrack* TCdDrive::TrackHolding(std::int32_t lba) const {
  const TTrack* found = nullptr;
  for (std::int64_t n = 1; n <= FToc.TrackCount; ++n) {
    const TTrack* t = FToc.GetTrack(n);
    if (t != nullptr && t->Index[0] <= lba) found = t;
  }
  return found != nullptr ? found : FToc.CurrentTrack;
}

bool TCdDrive::CopyDisc(std::int32_t& resume, std::int32_t method, bool writeCue) {
  if (FCopying.exchange(true)) return false;
  FStats.Position.store(0);
  FStats.StartLba.store(0);
  FStats.TotalSectors.store(0);
  FMethodAsked = false;
  FStats.StartTime.store(FPlatform.GetClock().Now().time_since_epoch().count());
  FMethod = method;
  FMarkerCount.store(0);
  {
    const std::lock_guard lock(FMapMutex);
    FMap = {};
    FPendingStates.clear();
    FGeneratedCount.store(0);
    FUnreadableCount.store(0);
  }
  FMapFile.reset();
  FHasher.reset();
  FDigests.reset();
  FStretchSubOffset = 0;

  const bool sub = FExtractSub.load();
  const std::size_t record = sub ? kRecordWithSubSize : kSectorSize;
  const auto buffer = WorkBuffer(kCopyBufferOffset, static_cast<std::size_t>(kChunkSectors) * record);
  if (buffer.size() < static_cast<std::size_t>(kChunkSectors) * record) {
    FCopying.store(false);
    return false;
  }
  FStats.BlockLength.store(static_cast<std::int32_t>(record));

  CopyRun run(resume, buffer.first(static_cast<std::size_t>(kChunkSectors) * record), record);
  bool result = false;
  try {
    result = RunCopy(run, writeCue);
    // A write still on its way fails here as it would have failed in the loop.
    if (run.writer) run.writer->Sync();
  } catch (const JobAbandonedError&) {
    // A forced abort gave this thread up: it must not touch the drive, the files or the run state.
    // What it handed over before still reaches the files, but no longer the map of whichever job
    // runs now.
    if (run.writer) run.writer->SetWrittenObserver({});
    return false;
  } catch (const std::exception& e) {
    CopyStatus(37, "Exception %s occured in Read engine", {std::string_view(e.what())});
    // The image is cut at the position reached, so a later run goes on from there.
    if (run.writer) resume = WrittenPosition(run);
    Sleep(kAfterExceptionPause);
  } catch (...) {
    CopyStatus(37, "Exception %s occured in Read engine", {std::string_view("unknown")});
    if (run.writer) resume = WrittenPosition(run);
    Sleep(kAfterExceptionPause);
  }

  try {
    EndCopyRun(run, result);
  } catch (const JobAbandonedError&) {
    return false;
  } catch (const std::exception& e) {
    CopyStatus(37, "Exception %s occured in Read engine", {std::string_view(e.what())});
    result = false;
  }
  FCopying.store(false);
  return result;
}

std::int32_t TCdDrive::WrittenPosition(CopyRun& run) {
  try {
    run.writer->Sync();
  } catch (const std::exception& e) {
    // A write that failed behind another exception: reported as well, as a serial writer would
    // have ended the run with it first.
    CopyStatus(37, "Exception %s occured in Read engine", {std::string_view(e.what())});
  }
  // Records handed over past a failed write never reached the files: the position goes back to
  // where the files end, as it stood when a serial writer failed.
  if (const auto failed = run.writer->FailedFrom(); failed && *failed < FStats.Position.load())
    FStats.Position.store(*failed);
  return FStats.Position.load();
}

bool TCdDrive::RunCopy(CopyRun& run, bool writeCue) {
  const bool sub = FExtractSub.load();
  CopyStatus(12, "Opening HD file");

  // Every kind of track on the disc must come as the run's records: a drive that gives no
  // sub-channel with its method would interleave 2352-byte sectors into a 2448-byte stream.
  if ((FToc.HasDataTracks() && TCdReader::RecordSizeFor(FReader.DataMethod().SubMode) != run.record) ||
      (FToc.HasAudioTracks() && TCdReader::RecordSizeFor(FReader.AudioMethod().SubMode) != run.record))
    throw std::runtime_error(sub ? "the drive's read methods deliver no sub-channel"
                                 : "the drive's read methods deliver sub-channel although none was asked for");

  // Where each track's pregap and further indexes lie is learnt from the disc itself before any
  // file describes them.
  ReadTrackIndexes();
  // A stop asked for while the indexes were read ends the run before anything is written.
  if (StopRequest()) return false;

  FToc.SubchannelsExtracted = sub;
  FToc.PqSubchannelOnly = sub && !RawSubchannelAvailable();
  const std::string tocPath = FToc.FileName;
  FToc.SubchannelFileName = sub ? WithExtension(tocPath, ".QSS") : std::string{};
  FToc.ImageFileName = WithExtension(tocPath, ".QSI");
  // The tracks name the image of this job, not one an earlier job on the same disc wrote.
  for (std::int64_t n = 1; n <= FToc.TrackCount; ++n)
    if (TTrack* t = FToc.GetTrack(n)) t->FileName = FToc.ImageFileName;
  run.earlyErrorsBefore = FToc.EarlyReadErrors;
  if (const TWriteResult saved = FToc.SaveTocFile(tocPath); !saved) {
    WriteFailed(tocPath, saved.failure);
    return false;
  }
  if (writeCue) {
    const std::string cuePath = WithExtension(tocPath, ".CUE");
    if (const TWriteResult saved = FToc.SaveCueSheet(cuePath); !saved) {
      WriteFailed(cuePath, saved.failure);
      return false;
    }
  }
  if (OnImageReady) OnImageReady(*this);

  FStats.TotalSectors.store(FToc.LastLeadOutLba());
  if (!OpenImage(run)) return false;
  FStats.StartLba.store(FStats.Position.load());

  for (std::int64_t k = 1; k <= FToc.TrackCount;) {
    FToc.SelectTrack(k);
    // A track is done only when the resume point lies past everything its pass reads.
    if (StretchEndAfter(k) <= run.resume) {
      ++k;
      continue;
    }
    if (FToc.IsDataTrack(k)) {
      if (!CopyDataTrack(run, k)) return false;
      ++k;
    } else if (!CopyAudioRun(run, k)) {
      return false;
    }
  }
  run.resume = 0;
  return true;
}

bool TCdDrive::OpenImage(CopyRun& run) {
  const bool sub = FExtractSub.load();
  const std::filesystem::path image = FToc.ImageFileName;
  const std::filesystem::path subchannel = FToc.SubchannelFileName;
  bool newImage = false;
  const auto createNew = [&]() {
    run.resume = 0;
    FStats.Position.store(0);
    newImage = true;
    try {
      run.writer = std::make_unique<TFileWriter>(image, TWriteMode::Replace, SubchannelFileIf(sub), subchannel,
                                                 TWriteTiming::Background, FPlatform.GetClock());
    } catch (const std::exception& e) {
      WriteFailed(FToc.ImageFileName, e.what());
      return false;
    }
    return true;
  };

  if (run.resume < 1) {
    if (!createNew()) return false;
  } else if (std::filesystem::exists(image)) {
    run.writer = std::make_unique<TFileWriter>(image, TWriteMode::Keep, SubchannelFileIf(sub), subchannel,
                                               TWriteTiming::Background, FPlatform.GetClock());
    std::int32_t n = run.writer->SectorCount();
    // A sub-channel file shorter than the image makes the image count only as far as both go.
    if (sub) n = std::min(n, SubchannelRecords(run.writer->SubchannelName()));
    if (run.resume < n) {
      CopyStatus(14, "strange resume : size doesn't match (file is too big)!");
      FStats.Position.store(run.resume);
    } else if (n < run.resume) {
      CopyStatus(15, "strange resume : size doesn't match (file is too small)!");
      FStats.Position.store(n);
      run.resume = n;
    } else {
      FStats.Position.store(run.resume);
    }
  } else {
    CopyStatus(13, "Impossible resume : Cause - Partial file is not present !");
    if (!createNew()) return false;
  }
  run.writer->SetWriteGuard([] {
    if (ThreadAbandoned()) throw JobAbandonedError();
  });
  OpenMap(run, newImage);
  StartHashing();
  run.writer->Seek(FStats.Position.load());
  return true;
}

void TCdDrive::StartHashing() {
  if (!FHashImage.load()) return;
  std::vector<TrackRange> tracks;
  for (const TrackStretch& s : ImageTrackStretches(FToc)) tracks.push_back({s.number, s.first, s.end});
  try {
    CheckTrackRanges(tracks);
  } catch (const std::invalid_argument&) {
    tracks.clear();  // a TOC that cuts no clean tracks: the image's digests alone
  }
  try {
    FHasher = std::make_unique<ParallelHashFollower>(FToc.ImageFileName, tracks, FPlatform.GetClock());
    FHasher->Advance(FStats.Position.load());
  } catch (const std::exception& e) {
    FHasher.reset();
    if (OnStatus) OnStatus(*this, std::string("The image will not be hashed: ") + e.what());
  }
}

void TCdDrive::FinishHashing(bool success) {
  if (!FHasher) return;
  if (success) {
    try {
      FDigests = FHasher->Finish(FStats.Position.load());
      WriteDatFile(FToc.ImageFileName, *FDigests);
    } catch (const std::exception& e) {
      if (OnStatus) OnStatus(*this, std::string("The image could not be hashed: ") + e.what());
    }
  }
  FHasher.reset();
}

void TCdDrive::OpenMap(CopyRun& run, bool newImage) {
  FMapFile.emplace(std::filesystem::path(FToc.FileName).replace_extension(".map"));
  SectorMap map;
  // A resumed image keeps what earlier runs wrote below the resume point, as their map says;
  // what lies beyond is read again.
  if (!newImage) map = FMapFile->Load(FStats.Position.load());
  map.Truncate(FStats.Position.load());
  FMapFile->Rewrite(map);
  {
    const std::lock_guard lock(FMapMutex);
    FMap = std::move(map);
    UpdateCountsLocked();
  }
  run.writer->SetWrittenObserver([this](const TWrittenRecords& written) { SectorsWritten(written); });
  // Everything below the position when records are handed over is in the image once they are.
  run.writer->SetSettledMark([this] { return FStats.Position.load(); });
}

void TCdDrive::CloseMap() {
  if (!FMapFile) return;
  SectorMap map;
  {
    const std::lock_guard lock(FMapMutex);
    FMap.Truncate(FStats.Position.load());
    FPendingStates.clear();
    UpdateCountsLocked();
    map = FMap;
  }
  // One compact map for the image as it stands.
  FMapFile->Rewrite(map);
  FMapFile.reset();
}

void TCdDrive::EndCopyRun(CopyRun& run, bool success) {
  bool saveToc = FToc.EarlyReadErrors && !run.earlyErrorsBefore;
  // A TOC that announced its lead-out too early: the disc ends where reading ended. Only a run
  // that reached the end knows where that is.
  if (FToc.TrackBeyondLeadOut && success) {
    FToc.LeadOutLba = FStats.Position.load() - 1;
    saveToc = true;
  }
  if (saveToc && run.writer)
    if (const TWriteResult saved = FToc.SaveTocFile(FToc.FileName); !saved) WriteFailed(FToc.FileName, saved.failure);

  if (run.writer) {
    run.writer->Truncate(FStats.Position.load());
    run.writer.reset();
    CloseMap();
    FinishHashing(success);
  }

  if (success) {
    CopyStatus(18, "Copy process seems to be successfull!");
    FPlatform.Beep(kSuccessToneHz, kSuccessTone);
  } else {
    if (FAspi.MediumPresent()) {
      if (StopRequest()) CopyStatus(19, "Copy process aborted by user at sector %.6d", {std::int64_t{run.resume}});
    } else {
      CopyStatus(65, "CD Media removed while reading sector %.6d", {std::int64_t{run.resume}});
    }
    FPlatform.Beep(kErrorToneHz, kErrorTone);
  }
  MechanicsPause(kEndPause);
}

}  // namespace ferrolite
