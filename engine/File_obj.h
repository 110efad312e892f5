#pragma once
// The writer of a dump's two data files: the raw image (.QSI, 2352 bytes per sector) and the
// sub-channel file (.QSS, 96 bytes per sector), both headerless arrays indexed by LBA, so a run can
// be positioned anywhere (resume, filling skipped areas). It keeps the sub-channel file aligned with
// the image when the drive's sub-channel runs ahead of or behind the sectors it comes with. With
// TWriteTiming::Background the records reach the files from a writer thread of its own (see
// RecordPipe): a write failure is then thrown by a later call, and Sync() waits for the files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/RecordPipe.h"
#include "platform/Clock.h"

namespace ferrolite {

// Any failure of the files (cannot create or open, disk full, write refused); what() names the
// file and the system's reason.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FileWriteError naming `file` and the system's reason for `error` (an errno value).
[[noreturn]] void ThrowFileWriteError(const std::filesystem::path& file, int error);

// What opening does to files already there: empties them (a new dump) or keeps what they hold
// (a resumed one).
enum class TWriteMode : std::uint8_t { Replace, Keep };
// Whether a sub-channel file goes with the image.
enum class TSubchannelFile : std::uint8_t { None, Write };
constexpr TSubchannelFile SubchannelFileIf(bool withSubchannel) {
  return withSubchannel ? TSubchannelFile::Write : TSubchannelFile::None;
}

class TFileWriter {
 public:
  // Opens the image and, with TSubchannelFile::Write, the sub-channel file (`subchannelName`, or
  // the image's name with the extension .QSS when empty). Without sub-channel a stale .QSS beside
  // the image is deleted. Throws FileWriteError; whatever it opened is closed again then.
  TFileWriter(const std::filesystem::path& imageName, TWriteMode mode, TSubchannelFile subchannel,
              std::filesystem::path subchannelName = {}, TWriteTiming timing = TWriteTiming::Immediate,
              platform::Clock& clock = platform::RealClock());
  ~TFileWriter();
  TFileWriter(const TFileWriter&) = delete;
  TFileWriter& operator=(const TFileWriter&) = delete;

  // Whole sectors the image file holds now (a partial last sector is not counted).
  std::int32_t SectorCount() const;
  void Seek(std::int32_t sector);
  // Sets the image to `sectors` x 2352 bytes and the sub-channel file to `sectors` x 96 bytes, once
  // everything written before is in; the next writes go to the new ends.
  void Truncate(std::int32_t sectors);
  // Writes `count` records of RecordSize() bytes from `buffer` at the current position; returns
  // count. Throws FileWriteError (the buffer too small for the records included, or an earlier
  // write in the background failed).
  std::int32_t WriteSectors(std::span<const std::uint8_t> buffer, std::int32_t count);
  // Returns once the files hold everything written before; throws a failure not yet thrown.
  void Sync();
  // After a failure was thrown: the first sector of the first WriteSectors (or sub-channel write)
  // whose records did not all reach the files; everything written before it did.
  std::optional<std::int32_t> FailedFrom() const { return FPipe->FailedFrom(); }
  // Remembers the drive's sub-channel offset for the stretch that starts at the current position.
  // Offset > 0: writes the blocks of the first `offset` records of `buffer` now. Offset <= 0: the
  // first -offset blocks of the coming records are dropped (no buffer needed).
  void SetSubchannelOffset(std::int32_t offset, std::span<const std::uint8_t> buffer = {});
  // After the stretch, with a negative offset: writes the blocks of the first -offset records
  // (less any the stretch was too short to drop: those belong before it as well).
  void WriteSubchannelTail(std::span<const std::uint8_t> buffer);

  // Called before every change to the files (write, truncate); may throw to refuse it. The copy
  // run uses it so that a thread given up by a forced abort never writes again.
  void SetWriteGuard(std::function<void()> guard) { FGuard = std::move(guard); }
  // Called for every WriteSectors once the image and the sub-channel file hold its records, in
  // the order of the calls; in the background on the writer thread. The sector map follows the
  // writes through it.
  void SetWrittenObserver(std::function<void(const TWrittenRecords&)> observer) {
    FPipe->SetObserver(std::move(observer));
  }
  // Asked on the calling thread at every WriteSectors; what it answers comes back to the observer
  // as TWrittenRecords::settled (the caller's own mark of how far its image is final).
  void SetSettledMark(std::function<std::int32_t()> mark) { FSettledMark = std::move(mark); }

  bool HasSubchannel() const { return FHasSubchannel; }
  std::int32_t RecordSize() const { return FRecordSize; }
  const std::filesystem::path& ImageName() const { return FImageName; }
  const std::filesystem::path& SubchannelName() const { return FSubchannelName; }

 private:
  std::filesystem::path FImageName;
  std::filesystem::path FSubchannelName;
  int FImage = -1;  // file descriptors
  int FSubchannel = -1;
  bool FHasSubchannel = false;
  std::int32_t FRecordSize = 2352;
  std::int64_t FImagePos = 0;  // byte positions of the next writes
  std::int64_t FSubchannelPos = 0;
  std::int32_t FSubchannelOffset = 0;
  std::int64_t FSubchannelSkip = 0;  // 64 bits: -offset of any int32 offset fits
  std::function<void()> FGuard;
  std::function<std::int32_t()> FSettledMark;
  std::unique_ptr<RecordPipe> FPipe;  // after the descriptors: it writes to them until it goes

  void CheckRecords(std::span<const std::uint8_t> buffer, std::size_t records) const;
  // Hands records [first, end) of `buffer` over, a pool buffer's worth at a time: with
  // HandPart::Records their sectors at the image position (reported to the observer), and their
  // blocks (less any still to drop) at the sub-channel position; the positions move on.
  enum class HandPart : std::uint8_t { Records, BlocksOnly };
  void Hand(std::span<const std::uint8_t> buffer, std::size_t first, std::size_t end, HandPart part);
};

}  // namespace ferrolite
