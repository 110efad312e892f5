#include "engine/File_obj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "codec/ECC.h"
#include "util/Format.h"
#include "util/RegularFile.h"
#include "util/UniqueFd.h"

namespace ferrolite {
namespace {

static_assert(sizeof(off_t) >= 8, "images pass 2 GiB: file offsets must be 64 bits");

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(kSectorSize);
constexpr std::int64_t kBlockBytes = static_cast<std::int64_t>(kSubchannelSize);

[[noreturn]] void Fail(const std::filesystem::path& file, std::string_view reason) {
  throw FileWriteError(FormatText("%s: %s", {file.string(), reason}));
}

[[noreturn]] void FailErrno(const std::filesystem::path& file, int error) { ThrowFileWriteError(file, error); }

// Owns one descriptor until the writer takes it over, so a failing constructor closes what it
// opened.

UniqueFd OpenForWriting(const std::filesystem::path& name, TWriteMode mode) {
  // Only a regular file: a FIFO of that name would hold the run for ever, a device would swallow
  // the image. No O_APPEND: writes go to the tracked positions. Other programs may open the files
  // meanwhile.
  RegularFile file = OpenRegularFile(name, FileAccess::Create);
  if (file.problem.kind != FileProblem::Kind::None) Fail(name, file.problem.reason);
  if (mode == TWriteMode::Replace) {
    int result;
    do {
      result = ::ftruncate(file.fd.Get(), 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0) FailErrno(name, errno);
  }
  return std::move(file.fd);
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(int fd, const std::filesystem::path& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailErrno(name, errno);
  return {info.st_dev, info.st_ino};
}

// A sub-channel file of an earlier run beside an image now written without one would pass for
// part of it. Only that exact name goes, only a file or link, and never the image itself (an image
// may well be called "x.QSS").
void RemoveStaleSubchannel(const std::filesystem::path& imageName, FileId image) {
  const std::filesystem::path stale = std::filesystem::path(imageName).replace_extension(".QSS");
  struct stat info {};
  if (::lstat(stale.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    FailErrno(stale, errno);
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return;
  struct stat target {};
  if (::stat(stale.c_str(), &target) == 0 && FileId{target.st_dev, target.st_ino} == image) return;
  if (::unlink(stale.c_str()) != 0 && errno != ENOENT) FailErrno(stale, errno);
}

void SetSize(int fd, const std::filesystem::path& name, std::int64_t bytes) {
  while (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) FailErrno(name, errno);
  }
}

std::filesystem::path SubchannelPath(const std::filesystem::path& imageName, std::filesystem::path given) {
  if (!given.empty()) return given;
  return std::filesystem::path(imageName).replace_extension(".QSS");
}

}  // namespace

void ThrowFileWriteError(const std::filesystem::path& file, int error) {
  Fail(file, std::generic_category().message(error));
}

TFileWriter::TFileWriter(const std::filesystem::path& imageName, TWriteMode mode, TSubchannelFile subchannelFile,
                         std::filesystem::path subchannelName, TWriteTiming timing, platform::Clock& clock)
    : FImageName(imageName),
      FSubchannelName(subchannelFile == TSubchannelFile::Write ? SubchannelPath(imageName, std::move(subchannelName))
                                                               : std::filesystem::path{}),
      FHasSubchannel(subchannelFile == TSubchannelFile::Write),
      FRecordSize(static_cast<std::int32_t>(FHasSubchannel ? kRecordWithSubSize : kSectorSize)) {
  const bool withSubchannel = FHasSubchannel;
  UniqueFd image = OpenForWriting(FImageName, mode);
  const FileId imageId = IdOf(image.Get(), FImageName);
  UniqueFd subchannel = withSubchannel ? OpenForWriting(FSubchannelName, mode) : UniqueFd();
  if (withSubchannel) {
    // Both streams on one file would interleave sectors and blocks into garbage.
    if (IdOf(subchannel.Get(), FSubchannelName) == imageId)
      Fail(FSubchannelName, "the sub-channel file is the image file itself");
  } else {
    RemoveStaleSubchannel(FImageName, imageId);
  }
  FPipe = std::make_unique<RecordPipe>(RecordPipe::Files{image.Get(), FImageName, subchannel.Get(), FSubchannelName,
                                                         static_cast<std::size_t>(FRecordSize)},
                                       timing, clock);
  // Nothing throws past this point: the writer owns both descriptors from here on.
  FImage = image.Release();
  FSubchannel = subchannel.Release();
}

TFileWriter::~TFileWriter() {
  FPipe.reset();  // its last writes go to the descriptors
  if (FSubchannel >= 0) ::close(FSubchannel);
  if (FImage >= 0) ::close(FImage);
}

std::int32_t TFileWriter::SectorCount() const {
  struct stat info {};
  if (::fstat(FImage, &info) != 0) FailErrno(FImageName, errno);
  const std::int64_t sectors = static_cast<std::int64_t>(info.st_size) / kSectorBytes;
  if (sectors > std::numeric_limits<std::int32_t>::max()) FailErrno(FImageName, EFBIG);
  return static_cast<std::int32_t>(sectors);
}

void TFileWriter::Seek(std::int32_t sector) {
  if (sector < 0) FailErrno(FImageName, EINVAL);
  FImagePos = sector * kSectorBytes;
  if (FHasSubchannel) FSubchannelPos = sector * kBlockBytes;
}

void TFileWriter::Sync() { FPipe->Sync(); }

void TFileWriter::Truncate(std::int32_t sectors) {
  if (FGuard) FGuard();
  if (sectors < 0) FailErrno(FImageName, EINVAL);
  FPipe->Sync();
  SetSize(FImage, FImageName, sectors * kSectorBytes);
  FImagePos = sectors * kSectorBytes;
  if (FHasSubchannel) {
    SetSize(FSubchannel, FSubchannelName, sectors * kBlockBytes);
    FSubchannelPos = sectors * kBlockBytes;
  }
}

void TFileWriter::CheckRecords(std::span<const std::uint8_t> buffer, std::size_t records) const {
  const std::size_t recordSize = static_cast<std::size_t>(FRecordSize);
  if (records > buffer.size() / recordSize)
    Fail(FImageName, FormatText("a buffer of %u bytes does not hold %u records of %d bytes",
                                {static_cast<std::int64_t>(buffer.size()), static_cast<std::int64_t>(records),
                                 std::int64_t{FRecordSize}}));
}

std::int32_t TFileWriter::WriteSectors(std::span<const std::uint8_t> buffer, std::int32_t count) {
  if (FGuard) FGuard();
  if (count < 0) FailErrno(FImageName, EINVAL);
  const auto records = static_cast<std::size_t>(count);
  CheckRecords(buffer, records);
  Hand(buffer, 0, records, HandPart::Records);
  return count;
}

void TFileWriter::Hand(std::span<const std::uint8_t> buffer, std::size_t first, std::size_t end, HandPart part) {
  const auto recordSize = static_cast<std::size_t>(FRecordSize);
  const auto most = static_cast<std::size_t>(RecordPipe::kBufferRecords);
  for (std::size_t at = first; at < end;) {
    const std::size_t n = std::min(most, end - at);
    TRecordBatch batch;
    batch.first = static_cast<std::int32_t>(FImagePos / kSectorBytes);
    batch.count = static_cast<std::int32_t>(n);
    batch.toImage = part == HandPart::Records;
    batch.imagePos = FImagePos;
    batch.subPos = FSubchannelPos;
    batch.report = part == HandPart::Records;
    if (batch.report && FSettledMark) batch.settled = FSettledMark();
    std::size_t dropped = 0;
    if (FHasSubchannel && part == HandPart::Records) {
      // Blocks that belong to sectors before the stretch are dropped.
      dropped = static_cast<std::size_t>(std::min<std::int64_t>(FSubchannelSkip, static_cast<std::int64_t>(n)));
    }
    batch.blocksFrom = static_cast<std::int32_t>(dropped);
    FPipe->Submit(batch, buffer.subspan(at * recordSize, n * recordSize));
    // The positions move on only for what was handed over.
    FSubchannelSkip -= static_cast<std::int64_t>(dropped);
    if (part == HandPart::Records) FImagePos += static_cast<std::int64_t>(n) * kSectorBytes;
    if (FHasSubchannel) FSubchannelPos += static_cast<std::int64_t>(n - dropped) * kBlockBytes;
    at += n;
  }
}

void TFileWriter::SetSubchannelOffset(std::int32_t offset, std::span<const std::uint8_t> buffer) {
  if (!FHasSubchannel) return;
  if (offset <= 0) {
    FSubchannelOffset = offset;
    FSubchannelSkip = -std::int64_t{offset};
    return;
  }
  if (FGuard) FGuard();
  const auto records = static_cast<std::size_t>(offset);
  CheckRecords(buffer, records);
  FSubchannelOffset = offset;
  FSubchannelSkip = 0;
  Hand(buffer, 0, records, HandPart::BlocksOnly);
}

void TFileWriter::WriteSubchannelTail(std::span<const std::uint8_t> buffer) {
  if (!FHasSubchannel || buffer.empty() || FSubchannelOffset >= 0) return;
  if (FGuard) FGuard();
  const auto records = static_cast<std::size_t>(-std::int64_t{FSubchannelOffset});
  CheckRecords(buffer, records);
  // A stretch shorter than the offset left blocks undropped; as many of the tail's blocks still
  // belong before the stretch, so the rest lands on the stretch's own sectors.
  const std::size_t dropped = std::min(static_cast<std::size_t>(FSubchannelSkip), records);
  FSubchannelSkip = 0;
  Hand(buffer, dropped, records, HandPart::BlocksOnly);
}

}  // namespace ferrolite
