#pragma once
// The drive object the application owns: the CD-ROM command set with its sector reader, the disc
// reading that needs real sector reads (the disc model from the raw TOC, the disc's title and
// system, the track modes, CD-Text, and the choice of read methods), the extraction run, and the
// job control (copy thread, aborts, statistics, disc monitor) that runs it.
#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CdRom.h"
#include "engine/CdReader.h"
#include "engine/CopyJob.h"
#include "engine/File_obj.h"
#include "engine/RunStats.h"
#include "engine/SectorMap.h"
#include "hashes/HashFollower.h"
#include "util/Format.h"
#include "util/SectorRanges.h"

namespace ferrolite {

class TCdDrive : public TCdROM, private TJobWork {
 public:
  static constexpr std::string_view kAudioCd = "AUDIO CD";
  static constexpr std::string_view kDefaultSystem = "PC-CDROM";

  TCdDrive(AspiConnection& aspi, const platform::Platform& platform,
           const std::filesystem::path& unitsFile = DefaultUnitsFile(),
           platform::DeviceNodeSystem& nodes = platform::RealDeviceNodeSystem());
  // The workers run this class's code: they must end before its members go.
  ~TCdDrive() override;

  // --- events of the run and the monitor (a missing handler is skipped) ---------------------------
  // The copy run's events; all raised on the copy thread (OnExtractionEnd also on the thread whose
  // forced abort gave a run up).
  platform::EventHook<void(TCdDrive&, std::int32_t lba)> OnProgress{Hooks()};
  platform::EventHook<void(TCdDrive&, std::int32_t sector)> OnReadError{Hooks()};
  platform::EventHook<void(TCdDrive&, std::int32_t method)> OnMethodChange{Hooks()};
  platform::EventHook<void(TCdDrive&)> OnImageReady{Hooks()};
  platform::EventHook<void(TCdDrive&, bool success)> OnExtractionEnd{Hooks()};
  // The monitor's report of the disc in the drive, a copy taken on the monitor thread.
  using MonitorCallback = std::function<void(TCdDrive&, const TDiscReport& report)>;

  // --- job control (TCopyJob) --------------------------------------------------------------------
  void StartMonitor(std::int32_t intervalMs, MonitorCallback callback);
  void StopMonitor() { FJob.StopMonitor(); }
  bool MonitorRunning() const { return FJob.MonitorRunning(); }
  TDiscReport LastDiscReport() const { return FJob.LastReport(); }
  bool StartExtraction(const std::string& tocFileName, std::int32_t startSector, std::int32_t method, bool writeCue) {
    return FJob.StartExtraction(tocFileName, startSector, method, writeCue);
  }
  void RequestAbort() { FJob.RequestAbort(); }
  bool WaitExtraction(platform::Millis timeout) { return FJob.WaitExtraction(timeout); }
  std::int32_t JobResume() const { return FJob.JobResume(); }
  std::int32_t AbortCount() const { return FJob.AbortCount(); }
  double ElapsedTime() const { return FJob.ElapsedTime(); }
  double RemainingTime() const { return FJob.RemainingTime(); }
  std::int64_t AverageSpeed() const { return FJob.AverageSpeed(); }
  std::int32_t StartLba() const { return FStats.StartLba.load(); }
  std::int32_t TotalSectors() const { return FStats.TotalSectors.load(); }
  std::int32_t Position() const { return FStats.Position.load(); }
  static bool JobAbandoned() { return TCopyJob::JobAbandoned(); }
  // Another unit of the drive list: the monitor (when it runs) is stopped for the selection, so it
  // never shares the command block with it nor reports the old unit's disc, and started again.
  void SelectDevice(std::int64_t index);

  // Identifies a newly selected unit and makes the reader forget the old unit's methods.
  void Identify() override;

  // The whole disc reading: model, title and system, track modes, CD-Text. Refused while a copy
  // or another TOC read runs; never throws: a fault on the way is reported through OnStatus.
  bool ReadToc() override;
  // Chooses the data method on sector 16 of the first data track and takes the disc's title and
  // system from its ISO 9660 primary volume descriptor.
  bool ReadVolumeDescriptor();
  // Chooses the audio method; false when the drive cannot read the audio tracks.
  bool ProbeReadMethods() override;
  bool GetTocListing(std::vector<std::string>& list) const;

  // False when a kind of track on the disc is read by a method without sub-channel (or, for the
  // raw check, without raw P-W).
  bool SubchannelAvailable() const;
  bool RawSubchannelAvailable() const;

  TCdReader& Reader() { return FReader; }
  const TCdReader& Reader() const { return FReader; }

  // --- the extraction run (CdDrive_Copy*.cpp) ---------------------------------------------------
  static constexpr std::int32_t kChunkSectors = 26;
  static constexpr std::size_t kCopyBufferOffset = 65536;  // the driver's records in the data area
  static constexpr std::size_t kScanBufferOffset = 8192;   // gap sensing and audio reading

  // The whole run into the TOC model's FileName (.QST) and the files beside it.
  bool CopyDisc(std::int32_t& resume, std::int32_t method, bool writeCue) override;

  // One chunk of up to 26 sectors of the current data track (chunk reader and bad sectors).
  bool ReadChunk(std::int32_t lba, std::span<std::uint8_t> buffer, std::int32_t count);
  // Measures and fills the unreadable area that starts at or after `gapStart` (gap sensing).
  bool SenseGap(TFileWriter& writer, std::int32_t& gapStart, std::int32_t step, std::int32_t& gapEnd);
  // Reads audio from Position() to `endLba` (exclusive), slowing down on errors.
  bool ReadAudioStretch(TFileWriter& writer, std::int32_t endLba);
  // A generated sector for `lba` into a record of CurBlockLength() bytes: a Mode 1 / Mode 2 sector
  // of the current track's mode (zeros for other modes), P and Q sub-channel with sub-channel on.
  // Counting it is the caller's business: it stands for an unreadable sector or for one the disc
  // has nothing readable at.
  void GenerateSector(std::span<std::uint8_t> record, std::int32_t lba);
  // The marker of an unreadable sector (seeded from the LBA, so a resumed dump writes the same bytes).
  void BuildBadSectorMarker(std::span<std::uint8_t> record, std::int32_t lba);

  // Learns each track's pregap start and its indexes above 1 from the Q sub-channel and puts them
  // into the TOC model; false (the model keeps its two-second pregaps) when the drive cannot read
  // the sub-channel of this disc.
  bool ReadTrackIndexes();

  // Run state, for the tests and the front ends.
  std::int32_t Method() const { return FMethod; }
  std::int32_t StretchEnd() const { return FStretchEnd; }
  std::int32_t ReadStreak() const { return FReadStreak; }
  bool BadAreaSeen() const { return FBadAreaSeen; }
  bool MethodAsked() const { return FMethodAsked; }
  // What the job's image holds at each sector (NAME.map beside the TOC file), earlier runs of a
  // resumed job included. Unreadable: the drive could not read them; the image holds a marker,
  // silence, concealed samples or a generated sector there. Generated: the disc has nothing
  // readable there (the lead-out and lead-in between sessions). Safe to read at any time.
  SectorMap JobMap() const;
  // The digests of the image and its tracks as the last successful run left them (also written to
  // NAME.dat beside the image); nothing after a run that failed or could not hash. Read after the
  // run.
  const std::optional<ImageDigests>& LastDigests() const { return FDigests; }
  // Whether runs hash the image (on unless a front end turns it off).
  void SetHashImage(bool on) { FHashImage.store(on); }
  SectorRanges UnreadableSectors() const;
  SectorRanges GeneratedSectors() const;
  std::int32_t GeneratedCount() const { return FGeneratedCount.load(); }
  std::int32_t UnreadableCount() const { return FUnreadableCount.load(); }
  std::int32_t MarkerCount() const { return FMarkerCount.load(); }
  void SetPosition(std::int32_t lba) { FStats.Position.store(lba); }
  // The drive's sub-channel offset in the stretch being written: a generated record's block must be
  // that of the sector this far away, as the records the drive delivers are.
  void SetStretchSubOffset(std::int32_t offset) { FStretchSubOffset = offset; }
  void SetReadStreak(std::int32_t n) { FReadStreak = n; }
  void SetMethod(std::int32_t method) { FMethod = method; }

 private:
  void ExtractionEnded(bool success) override;
  void CompleteReport(TDiscReport& report) const override;
  bool ReadTocLocked();
  // The first sector in (after, upTo] whose Q frame satisfies `holds`, which must hold from some
  // sector on: nothing when it does not hold at upTo (or a stop was requested). `usual` is where
  // the boundary most often lies: asked first, and taken when unreadable sectors hide the boundary
  // and it lies among them.
  std::optional<std::int32_t> FirstSectorWhere(std::int32_t after, std::int32_t upTo,
                                               const std::function<bool(const TQPosition&)>& holds,
                                               std::optional<std::int32_t> usual = std::nullopt);

  // --- the parts of one extraction run (CdDrive_Copy.cpp, CdDrive_CopyData.cpp, CdDrive_CopyAudio.cpp)
  struct CopyRun {
    CopyRun(std::int32_t& resumePoint, std::span<std::uint8_t> records, std::size_t recordSize)
        : resume(resumePoint), buffer(records), record(recordSize) {}
    std::int32_t& resume;                 // the caller's resume point, kept current
    std::span<std::uint8_t> buffer;       // kChunkSectors records
    std::size_t record = 0;               // bytes per record: 2352, or 2448 with sub-channel
    std::unique_ptr<TFileWriter> writer;  // none until the image is open
    std::int32_t stretchStart = 0;        // where the open stretch began
    bool subAudio = false;                // the open stretch is read with the audio method
    bool lowRetries = false;              // drive retry count 0 in force
    bool earlyErrorsBefore = false;       // EarlyReadErrors when the TOC file was written
  };
  // Set-up and track loop; false ends the run unsuccessfully. Exceptions pass to CopyDisc.
  bool RunCopy(CopyRun& run, bool writeCue);
  bool OpenImage(CopyRun& run);
  // After an exception: waits for the writer, takes the position back to the end of what reached
  // the files, and returns it.
  std::int32_t WrittenPosition(CopyRun& run);
  void EndCopyRun(CopyRun& run, bool success);
  bool CopyDataTrack(CopyRun& run, std::int64_t track);
  bool CopyDataChunks(CopyRun& run);
  bool RecoverGap(CopyRun& run, bool resumeAfterFineEnd);
  bool AskMethod(CopyRun& run);
  void SetDriveRetries(CopyRun& run, std::uint8_t count);
  void GenerateDataSectors(CopyRun& run, const TTrack& track, std::int32_t end);
  // The sub-channel alignment around one stretch of sequential reads (the drive's Q offset).
  void OpenSubchannelStretch(CopyRun& run, bool audio);
  void CloseSubchannelStretch(CopyRun& run);
  bool ReadStretchRecords(bool audio, std::int32_t lba, std::span<std::uint8_t> records, std::int32_t count);
  void SynthesiseBlocks(std::span<std::uint8_t> records, std::size_t record, std::int32_t firstLba,
                        std::int32_t count) const;
  bool CopyAudioRun(CopyRun& run, std::int64_t& track);
  // One audio read that the drive answered without flagging errors in the samples.
  bool ReadAudioChunk(std::int32_t lba, std::span<std::uint8_t> records, std::int32_t count);
  // A chunk that did not read as a whole, sector by sector: what reads is kept, the rest becomes
  // named silence.
  enum class SectorPass : std::uint8_t { Done, Stopped, MediumGone };
  SectorPass ReadAudioSectors(std::int32_t lba, std::span<std::uint8_t> records, std::int32_t count,
                              std::size_t stride);
  // P and Q of `track` for `lba` into the sub-channel block of a 2448-byte record (nothing for 2352).
  static void PutPqBlock(const TTrack& track, std::int32_t lba, std::span<std::uint8_t> record);
  // The block a generated record of `lba` carries in the open stretch: P and Q of the sector the
  // stretch's sub-channel offset away, from the track that holds it.
  void PutStretchPqBlock(std::int32_t lba, std::span<std::uint8_t> record) const;
  // Sectors [first, last] given up as unreadable, with what stands in for them: counted, named,
  // and each reported by OnReadError.
  void GiveUpSectors(std::int32_t first, std::int32_t last, SectorState state);
  // Sectors [first, end) about to be written as generated: the disc has nothing readable there.
  void NoteGenerated(std::int32_t first, std::int32_t end);
  // The state [first, first + count) will have once written (anything but plain "read").
  void NoteStates(std::int32_t first, std::int32_t count, SectorState state);
  // The writer's report of sectors now in the image: the map and its file follow.
  void SectorsWritten(const TWrittenRecords& written);
  void OpenMap(CopyRun& run, bool newImage);
  void CloseMap();
  // The image is hashed behind the run, track by track as the stretches cut it.
  void StartHashing();
  void FinishHashing(bool success);
  // The live counts from the map; FMapMutex held.
  void UpdateCountsLocked();
  // The stretch that reads track n runs from its pregap start (never before LBA 0) to the next
  // track's pregap start, or to its session's lead-out; the end is taken before the clamp to the
  // lead-out of the TOC.
  std::int32_t StretchStart(std::int64_t n) const;
  std::int32_t StretchEndAfter(std::int64_t n) const;
  // The track whose pregap or body holds `lba` (the current track when none does).
  const TTrack* TrackHolding(std::int32_t lba) const;
  // Message `msgNo` through MessageText, formatted with `args` when there are any, to OnStatus.
  void CopyStatus(int msgNo, std::string_view text, std::initializer_list<FormatArg> args = {});
  // Message 62 for `path`, then the reason the writer gave.
  void WriteFailed(std::string_view path, std::string_view reason);
  void CopyProgress(std::int32_t lba);

  std::int32_t FMethod = 0;
  std::int32_t FStretchEnd = 0;
  bool FBadAreaSeen = false;  // never reset while the object exists
  std::int32_t FReadStreak = 0;
  bool FMethodAsked = false;
  std::int32_t FStretchSubOffset = 0;
  std::atomic<std::int32_t> FGeneratedCount{0};
  std::atomic<std::int32_t> FUnreadableCount{0};
  std::atomic<std::int32_t> FMarkerCount{0};
  mutable std::mutex FMapMutex;  // the front ends read the map while the run adds to it
  SectorMap FMap;
  std::vector<SectorMap::Range> FPendingStates;  // noted, not yet written
  std::optional<SectorMapFile> FMapFile;
  std::atomic<bool> FHashImage{true};
  std::unique_ptr<ParallelHashFollower> FHasher;
  std::optional<ImageDigests> FDigests;
  TCdReader FReader{*this};
  TRunStats FStats;
  // Last: its threads run the code above and end before any other member goes.
  TCopyJob FJob{*this, *this, FStats};
};

}  // namespace ferrolite
