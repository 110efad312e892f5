#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ECC.h"
#include "engine/File_obj.h"
#include "support/TempDir.h"

namespace ferrolite {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecord = kRecordWithSubSize;

// Every sector and every block is filled with a mark of the LBA it belongs to, so a record or block
// written at the wrong place, or cut at the wrong byte, shows.
std::uint8_t SectorMark(std::int64_t lba) { return static_cast<std::uint8_t>(0x01 + lba % 0x70); }
std::uint8_t BlockMark(std::int64_t lba) { return static_cast<std::uint8_t>(0x80 + lba % 0x70); }

// The records a drive delivers for `count` sectors from `first` when the block read with sector L
// belongs to sector L + subOffset.
Bytes DriveRecords(std::int32_t first, std::int32_t count, bool withSub, std::int32_t subOffset = 0) {
  const std::size_t size = withSub ? kRecord : kSectorSize;
  Bytes out(static_cast<std::size_t>(count) * size);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto record = std::span(out).subspan(static_cast<std::size_t>(i) * size, size);
    std::ranges::fill(record.first(kSectorSize), SectorMark(first + i));
    if (withSub) std::ranges::fill(record.subspan(kSectorSize), BlockMark(first + i + subOffset));
  }
  return out;
}

// Whether record `index` of a file of `recordSize`-byte records exists and holds only `value`.
bool Holds(const Bytes& file, std::size_t recordSize, std::int64_t index, std::uint8_t value) {
  const auto begin = static_cast<std::size_t>(index) * recordSize;
  if (index < 0 || begin + recordSize > file.size()) return false;
  const auto record = std::span(file).subspan(begin, recordSize);
  return std::ranges::all_of(record, [value](std::uint8_t b) { return b == value; });
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class FileWriterTest : public ::testing::Test {
 protected:
  fs::path Image() const { return dir_ / "demo.QSI"; }
  fs::path Subchannel() const { return dir_ / "demo.QSS"; }

  static Bytes Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Fill(const fs::path& file, std::size_t bytes, std::uint8_t value) {
    const std::string content(bytes, static_cast<char>(value));
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::size_t Size(const fs::path& file) { return static_cast<std::size_t>(fs::file_size(file)); }

  test::TempDir temp_{"ferrolite-writer"};
  fs::path dir_ = temp_.Path();
};

TEST_F(FileWriterTest, OpeningAnExistingImageKeepsOrEmptiesIt) {
  constexpr std::uint8_t kOld = 0xEE;
  struct Case {
    TWriteMode mode;
    bool withSub;
    std::size_t imageBytes;
    std::int32_t sectors;  // SectorCount after opening
    std::size_t subBytes;  // the .QSS after opening (it held 960 bytes)
  };
  const Case cases[] = {
      {TWriteMode::Replace, false, 10 * kSectorSize, 0, 0},     {TWriteMode::Keep, false, 10 * kSectorSize, 10, 0},
      {TWriteMode::Keep, false, 10 * kSectorSize + 100, 10, 0},  // a partial last sector does not count
      {TWriteMode::Keep, false, kSectorSize - 1, 0, 0},         {TWriteMode::Replace, true, 10 * kSectorSize, 0, 0},
      {TWriteMode::Keep, true, 10 * kSectorSize, 10, 960},
  };
  for (const Case& c : cases) {
    const bool replace = c.mode == TWriteMode::Replace;
    SCOPED_TRACE(testing::Message() << (replace ? "replace" : "keep") << " sub " << c.withSub << " bytes "
                                    << c.imageBytes);
    Fill(Image(), c.imageBytes, kOld);
    Fill(Subchannel(), 960, kOld);
    {
      TFileWriter writer(Image(), c.mode, SubchannelFileIf(c.withSub));
      EXPECT_EQ(writer.SectorCount(), c.sectors);
      EXPECT_EQ(Size(Image()), replace ? 0 : c.imageBytes);
      if (c.withSub) {
        EXPECT_EQ(Size(Subchannel()), c.subBytes);
      }
      // The first write goes to sector 0, over what is there, not to the end.
      writer.WriteSectors(DriveRecords(0, 1, c.withSub), 1);
    }
    const Bytes image = Read(Image());
    EXPECT_EQ(image.size(), replace ? kSectorSize : std::max(c.imageBytes, kSectorSize));
    EXPECT_TRUE(Holds(image, kSectorSize, 0, SectorMark(0)));
    if (!replace && c.imageBytes >= 2 * kSectorSize) {
      EXPECT_TRUE(Holds(image, kSectorSize, 1, kOld));
    }
    if (c.withSub) {
      const Bytes sub = Read(Subchannel());
      EXPECT_EQ(sub.size(), std::max<std::size_t>(c.subBytes, kSubchannelSize));
      EXPECT_TRUE(Holds(sub, kSubchannelSize, 0, BlockMark(0)));
    }
  }
}

TEST_F(FileWriterTest, SubchannelFileNameAndStaleFiles) {
  // With sub-channel: the given name, or the image's name with .QSS.
  {
    TFileWriter named(Image(), TWriteMode::Replace, TSubchannelFile::Write, dir_ / "custom.sub");
    EXPECT_EQ(named.SubchannelName(), dir_ / "custom.sub");
    EXPECT_EQ(named.RecordSize(), 2448);
  }
  EXPECT_TRUE(fs::exists(dir_ / "custom.sub"));
  EXPECT_FALSE(fs::exists(Subchannel()));
  {
    TFileWriter defaulted(Image(), TWriteMode::Replace, TSubchannelFile::Write);
    EXPECT_EQ(defaulted.SubchannelName(), Subchannel());
  }
  EXPECT_TRUE(fs::exists(Subchannel()));

  // Without: exactly "<stem>.QSS" beside the image goes; other names, a directory of that name and
  // an image that itself carries that name stay.
  Fill(dir_ / "demo.qss", 96, 1);
  Fill(dir_ / "other.QSS", 96, 1);
  fs::create_directory(dir_ / "folder.QSS");
  Fill(dir_ / "keep.QSS", 3 * kSectorSize, 7);
  {
    TFileWriter plain(Image(), TWriteMode::Keep, TSubchannelFile::None);
    EXPECT_FALSE(plain.HasSubchannel());
    EXPECT_EQ(plain.RecordSize(), 2352);
    EXPECT_TRUE(plain.SubchannelName().empty());
    TFileWriter inFolder(dir_ / "folder.QSI", TWriteMode::Keep, TSubchannelFile::None);
    TFileWriter selfNamed(dir_ / "keep.QSS", TWriteMode::Keep, TSubchannelFile::None);
    EXPECT_EQ(selfNamed.SectorCount(), 3);
  }
  EXPECT_FALSE(fs::exists(Subchannel()));
  EXPECT_TRUE(fs::exists(dir_ / "demo.qss"));
  EXPECT_TRUE(fs::exists(dir_ / "other.QSS"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.QSS"));
  EXPECT_EQ(Size(dir_ / "keep.QSS"), 3 * kSectorSize);
}

TEST_F(FileWriterTest, SeekPlacesTheNextRecord) {
  for (const bool withSub : {false, true}) {
    SCOPED_TRACE(withSub ? "with sub-channel" : "without");
    {
      TFileWriter writer(Image(), TWriteMode::Replace, SubchannelFileIf(withSub));
      writer.Seek(5);
      writer.WriteSectors(DriveRecords(5, 1, withSub), 1);
      writer.Seek(2);
      writer.WriteSectors(DriveRecords(2, 1, withSub), 1);
    }
    const Bytes image = Read(Image());
    ASSERT_EQ(image.size(), 6 * kSectorSize);
    EXPECT_EQ(image[11760], SectorMark(5));
    EXPECT_EQ(image[11759], 0);
    EXPECT_TRUE(Holds(image, kSectorSize, 5, SectorMark(5)));
    EXPECT_TRUE(Holds(image, kSectorSize, 2, SectorMark(2)));
    EXPECT_TRUE(Holds(image, kSectorSize, 3, 0));
    if (withSub) {
      const Bytes sub = Read(Subchannel());
      ASSERT_EQ(sub.size(), 6 * kSubchannelSize);
      EXPECT_EQ(sub[480], BlockMark(5));
      EXPECT_EQ(sub[479], 0);
      EXPECT_TRUE(Holds(sub, kSubchannelSize, 5, BlockMark(5)));
      EXPECT_TRUE(Holds(sub, kSubchannelSize, 2, BlockMark(2)));
    }
  }
}

// The drive's block read with sector L belongs to L - 2: the stretch's first two blocks are
// dropped, the tail's two complete it.
TEST_F(FileWriterTest, NegativeOffsetDropsLeadingBlocksAndTheTailCompletesThem) {
  TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write);
  writer.Seek(40);
  writer.SetSubchannelOffset(-2);
  EXPECT_EQ(fs::file_size(Subchannel()), 0u);
  EXPECT_EQ(writer.WriteSectors(DriveRecords(40, 3, true, -2), 3), 3);
  Bytes sub = Read(Subchannel());
  ASSERT_EQ(sub.size(), 41 * kSubchannelSize);  // only the third record's block
  EXPECT_TRUE(Holds(sub, kSubchannelSize, 40, BlockMark(40)));

  writer.WriteSubchannelTail(DriveRecords(43, 2, true, -2));
  sub = Read(Subchannel());
  ASSERT_EQ(sub.size(), 43 * kSubchannelSize);
  for (std::int64_t lba = 40; lba < 43; ++lba) EXPECT_TRUE(Holds(sub, kSubchannelSize, lba, BlockMark(lba))) << lba;
  EXPECT_TRUE(Holds(sub, kSubchannelSize, 39, 0));
  const Bytes image = Read(Image());
  ASSERT_EQ(image.size(), 43 * kSectorSize);  // the tail writes no sectors
  for (std::int64_t lba = 40; lba < 43; ++lba) EXPECT_TRUE(Holds(image, kSectorSize, lba, SectorMark(lba))) << lba;
}

// The drive's block read with sector L belongs to L + 1: the record read before the stretch
// carries the stretch's first block, written at once.
TEST_F(FileWriterTest, PositiveOffsetWritesLeadingBlocksAtOnce) {
  TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write);
  writer.Seek(40);
  writer.SetSubchannelOffset(1, DriveRecords(39, 1, true, 1));
  Bytes sub = Read(Subchannel());
  ASSERT_EQ(sub.size(), 41 * kSubchannelSize);
  EXPECT_TRUE(Holds(sub, kSubchannelSize, 40, BlockMark(40)));
  EXPECT_EQ(fs::file_size(Image()), 0u);

  writer.WriteSectors(DriveRecords(40, 3, true, 1), 3);
  writer.WriteSubchannelTail(DriveRecords(43, 1, true, 1));  // nothing with a positive offset
  sub = Read(Subchannel());
  ASSERT_EQ(sub.size(), 44 * kSubchannelSize);
  for (std::int64_t lba = 40; lba < 44; ++lba) EXPECT_TRUE(Holds(sub, kSubchannelSize, lba, BlockMark(lba))) << lba;
  EXPECT_EQ(fs::file_size(Image()), 43 * kSectorSize);
}

// Whole stretches as the copy run writes them, for every offset a drive shows and stretches
// shorter than the offset, one record, and longer than one write: every block lands at its own
// sector and nothing else is written.
TEST_F(FileWriterTest, SubchannelBlocksLandAtTheirOwnSectors) {
  constexpr std::int32_t kStart = 40;
  constexpr std::int32_t kChunk = 40;
  for (const std::int32_t offset : {-2, -1, 0, 1, 2}) {
    for (const std::int32_t length : {0, 1, 2, 3, 70}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
      {
        TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write);
        writer.Seek(kStart);
        if (offset > 0) {
          writer.SetSubchannelOffset(offset, DriveRecords(kStart - offset, offset, true, offset));
        } else {
          writer.SetSubchannelOffset(offset);
        }
        for (std::int32_t at = kStart; at < kStart + length;) {
          const std::int32_t n = std::min(kChunk, kStart + length - at);
          writer.WriteSectors(DriveRecords(at, n, true, offset), n);
          at += n;
        }
        if (offset < 0) writer.WriteSubchannelTail(DriveRecords(kStart + length, -offset, true, offset));
      }
      const Bytes image = Read(Image());
      const Bytes sub = Read(Subchannel());
      EXPECT_EQ(image.size(), length ? static_cast<std::size_t>(kStart + length) * kSectorSize : 0);
      for (std::int64_t lba = kStart; lba < kStart + length; ++lba)
        EXPECT_TRUE(Holds(image, kSectorSize, lba, SectorMark(lba))) << lba;
      // A positive offset writes its leading blocks even past a short stretch; they belong there.
      const std::int64_t blocksEnd = kStart + length + std::max(offset, 0);
      ASSERT_EQ(sub.size(), blocksEnd > kStart ? static_cast<std::size_t>(blocksEnd) * kSubchannelSize : 0);
      for (std::int64_t lba = kStart; lba < blocksEnd; ++lba)
        EXPECT_TRUE(Holds(sub, kSubchannelSize, lba, BlockMark(lba))) << lba;
    }
  }
}

TEST_F(FileWriterTest, TruncateSetsBothSizesAndTheNextWritePosition) {
  for (const bool withSub : {false, true}) {
    SCOPED_TRACE(withSub ? "with sub-channel" : "without");
    fs::remove(Subchannel());
    TFileWriter writer(Image(), TWriteMode::Replace, SubchannelFileIf(withSub));
    writer.WriteSectors(DriveRecords(0, 10, withSub), 10);
    writer.Truncate(7);
    EXPECT_EQ(fs::file_size(Image()), 16464u);
    EXPECT_EQ(writer.SectorCount(), 7);
    if (withSub) {
      EXPECT_EQ(fs::file_size(Subchannel()), 672u);
    }
    EXPECT_EQ(fs::exists(Subchannel()), withSub);

    writer.WriteSectors(DriveRecords(20, 1, withSub), 1);
    const Bytes image = Read(Image());
    ASSERT_EQ(image.size(), 8 * kSectorSize);
    EXPECT_TRUE(Holds(image, kSectorSize, 6, SectorMark(6)));
    EXPECT_TRUE(Holds(image, kSectorSize, 7, SectorMark(20)));
    if (withSub) {
      const Bytes sub = Read(Subchannel());
      ASSERT_EQ(sub.size(), 8 * kSubchannelSize);
      EXPECT_TRUE(Holds(sub, kSubchannelSize, 7, BlockMark(20)));
    }
  }
}

TEST_F(FileWriterTest, WithoutSubchannelOffsetAndTailWriteNothing) {
  {
    TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::None);
    writer.SetSubchannelOffset(2);  // no records: nothing to take the blocks from, nor any need
    writer.SetSubchannelOffset(-2);
    writer.WriteSectors(DriveRecords(0, 3, false), 3);
    writer.WriteSubchannelTail(DriveRecords(3, 2, false));
  }
  EXPECT_FALSE(fs::exists(Subchannel()));
  const Bytes image = Read(Image());
  ASSERT_EQ(image.size(), 3 * kSectorSize);
  for (std::int64_t lba = 0; lba < 3; ++lba) EXPECT_TRUE(Holds(image, kSectorSize, lba, SectorMark(lba)));
}

TEST_F(FileWriterTest, BuffersShorterThanTheirRecordsAndBadArgumentsAreRefused) {
  const Bytes two = DriveRecords(0, 2, true);
  const std::span<const std::uint8_t> shortByOne = std::span(two).first(two.size() - 1);
  struct Case {
    const char* name;
    std::function<void(TFileWriter&)> call;
  };
  const Case cases[] = {
      {"three records from two", [&](TFileWriter& w) { w.WriteSectors(two, 3); }},
      {"two records from one byte less", [&](TFileWriter& w) { w.WriteSectors(shortByOne, 2); }},
      {"negative count", [&](TFileWriter& w) { w.WriteSectors(two, -1); }},
      {"offset 3 from two records", [&](TFileWriter& w) { w.SetSubchannelOffset(3, two); }},
      {"offset 1 without records", [&](TFileWriter& w) { w.SetSubchannelOffset(1); }},
      {"tail of 3 from two records",
       [&](TFileWriter& w) {
         w.SetSubchannelOffset(-3);
         w.WriteSubchannelTail(two);
       }},
      {"seek before sector 0", [&](TFileWriter& w) { w.Seek(-1); }},
      {"truncate below 0", [&](TFileWriter& w) { w.Truncate(-1); }},
  };
  TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write);
  for (const Case& c : cases) {
    try {
      c.call(writer);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FileWriteError& e) {
      EXPECT_NE(std::string_view(e.what()).find(Image().string()), std::string_view::npos)
          << c.name << ": " << e.what();
    }
  }
  EXPECT_EQ(fs::file_size(Image()), 0u);
  EXPECT_EQ(fs::file_size(Subchannel()), 0u);

  TFileWriter plain(dir_ / "plain.QSI", TWriteMode::Replace, TSubchannelFile::None);
  EXPECT_THROW(plain.WriteSectors(std::span(two).first(kSectorSize - 1), 1), FileWriteError);
  EXPECT_EQ(fs::file_size(dir_ / "plain.QSI"), 0u);
}

TEST_F(FileWriterTest, FilesThatCannotBeOpenedThrowNamingTheFileAndCloseWhatWasOpened) {
  fs::create_directory(dir_ / "adir");
  // A FIFO of the image's name would hold the run for ever, whether or not it has a reader; a
  // device would swallow the image. Both are refused at once.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.QSI").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "read.QSI").c_str(), 0600), 0);
  const int reader = ::open((dir_ / "read.QSI").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    fs::path image;
    bool withSub;
    fs::path subName;
    fs::path named;  // the file the message names
    std::string reason;
  };
  const Case cases[] = {
      {dir_ / "missing" / "demo.QSI",
       false,
       {},
       dir_ / "missing" / "demo.QSI",
       std::generic_category().message(ENOENT)},
      {dir_ / "adir", false, {}, dir_ / "adir", "is a directory"},
      {dir_ / "fifo.QSI", false, {}, dir_ / "fifo.QSI", "is a FIFO"},
      {dir_ / "read.QSI", false, {}, dir_ / "read.QSI", "is a FIFO"},
      {"/dev/null", false, {}, "/dev/null", "is a device"},
      // The image opens, the sub-channel file does not.
      {Image(), true, dir_ / "missing" / "demo.QSS", dir_ / "missing" / "demo.QSS",
       std::generic_category().message(ENOENT)},
      // Both streams on one file would interleave sectors and blocks.
      {dir_ / "x.QSS", true, {}, dir_ / "x.QSS", "the image file itself"},
      {Image(), true, Image(), Image(), "the image file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named.string());
    const std::size_t descriptors = OpenDescriptors();
    try {
      TFileWriter writer(c.image, TWriteMode::Replace, SubchannelFileIf(c.withSub), c.subName);
      ADD_FAILURE() << "opened";
    } catch (const FileWriteError& e) {
      const std::string_view what = e.what();
      EXPECT_NE(what.find(c.named.string()), std::string_view::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string_view::npos) << what;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  ::close(reader);
}

TEST_F(FileWriterTest, WriteGuardRefusesEveryChange) {
  struct Refused {};
  const Bytes records = DriveRecords(0, 2, true, 0);
  TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write);
  writer.WriteSectors(records, 2);
  int calls = 0;
  writer.SetWriteGuard([&calls] {
    ++calls;
    throw Refused{};
  });
  writer.Seek(0);  // moves nothing on disk
  EXPECT_THROW(writer.WriteSectors(records, 2), Refused);
  EXPECT_THROW(writer.Truncate(0), Refused);
  EXPECT_THROW(writer.SetSubchannelOffset(1, records), Refused);
  writer.SetSubchannelOffset(-1);  // writes nothing
  EXPECT_THROW(writer.WriteSubchannelTail(records), Refused);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(fs::file_size(Image()), 2 * kSectorSize);
  EXPECT_EQ(fs::file_size(Subchannel()), 2 * kSubchannelSize);
}

// The writes a copy run makes, in the background and immediately: long stretches of chunks with
// the sub-channel offset either way, a truncation, single records backwards and forwards as gap
// sensing writes them. Both timings leave the same files, report every WriteSectors once, in call
// order, with the mark taken at the call, and Sync() returns only after the last report.
TEST_F(FileWriterTest, BackgroundWritesLeaveTheSameFilesAndReportInOrder) {
  const auto script = [](TFileWriter& w) {
    w.Seek(100);
    w.SetSubchannelOffset(2, DriveRecords(98, 2, true, 2));
    for (std::int32_t at = 100; at < 100 + 60 * 26; at += 26) w.WriteSectors(DriveRecords(at, 26, true, 2), 26);
    w.Truncate(900);
    w.SetSubchannelOffset(-1);
    for (std::int32_t at = 900; at < 1500; at += 26) w.WriteSectors(DriveRecords(at, 26, true, -1), 26);
    w.WriteSubchannelTail(DriveRecords(1500, 1, true, -1));
    w.SetSubchannelOffset(0);
    for (std::int32_t at = 1520; at > 1505; --at) {
      w.Seek(at);
      w.WriteSectors(DriveRecords(at, 1, true), 1);
    }
    w.Seek(1501);
    for (std::int32_t at = 1501; at < 1506; ++at) w.WriteSectors(DriveRecords(at, 1, true), 1);
    w.Seek(1521);
    w.WriteSectors(DriveRecords(1521, 70, true), 70);
  };
  struct Run {
    Bytes image, sub;
    std::vector<TWrittenRecords> reports;
    std::vector<std::int32_t> marks;
  };
  const auto run = [&](TWriteTiming timing, const fs::path& folder) {
    fs::create_directory(folder);
    Run r;
    {
      TFileWriter writer(folder / "demo.QSI", TWriteMode::Replace, TSubchannelFile::Write, {}, timing);
      std::int32_t calls = 0;
      writer.SetSettledMark([&] {
        r.marks.push_back(calls);
        return calls++;
      });
      writer.SetWrittenObserver([&](const TWrittenRecords& w) { r.reports.push_back(w); });
      script(writer);
      writer.Sync();
      EXPECT_EQ(r.reports.size(), r.marks.size());
      r.image = Read(folder / "demo.QSI");
      r.sub = Read(folder / "demo.QSS");
    }
    return r;
  };
  const Run immediate = run(TWriteTiming::Immediate, dir_ / "immediate");
  const Run background = run(TWriteTiming::Background, dir_ / "background");

  ASSERT_EQ(immediate.image.size(), 1591 * kSectorSize);
  ASSERT_EQ(immediate.sub.size(), 1591 * kSubchannelSize);
  for (std::int64_t lba = 100; lba < 1591; ++lba) {
    ASSERT_TRUE(Holds(immediate.image, kSectorSize, lba, SectorMark(lba))) << lba;
    ASSERT_TRUE(Holds(immediate.sub, kSubchannelSize, lba, BlockMark(lba))) << lba;
  }
  EXPECT_TRUE(background.image == immediate.image);
  EXPECT_TRUE(background.sub == immediate.sub);
  ASSERT_EQ(background.reports.size(), immediate.reports.size());
  for (std::size_t i = 0; i < background.reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(background.reports[i].first, immediate.reports[i].first);
    EXPECT_EQ(background.reports[i].count, immediate.reports[i].count);
    EXPECT_EQ(background.reports[i].settled, static_cast<std::int32_t>(i));
  }
}

// A long stretch reaches the files in large writes: far fewer calls than one per chunk and file.
TEST_F(FileWriterTest, BackgroundWritesAreGatheredIntoLargeOnes) {
  const auto writeCalls = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
      if (key == "syscw:") return value;
    return std::uint64_t{0};
  };
  constexpr std::int32_t kChunks = 200;
  const Bytes chunk = DriveRecords(0, 26, true);
  const std::uint64_t before = writeCalls();
  if (before == 0) GTEST_SKIP() << "no write counts in /proc/self/io";
  {
    TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write, {}, TWriteTiming::Background);
    for (std::int32_t i = 0; i < kChunks; ++i) writer.WriteSectors(chunk, 26);
    writer.Sync();
  }
  EXPECT_EQ(Size(Image()), kChunks * 26 * kSectorSize);
  // One write per chunk and file would be 400; 256 KiB pieces are 47 for the image, 2 for the
  // blocks.
  EXPECT_LT(writeCalls() - before, 80u);
}

// A write that fails in the background (the file-size limit, as a full disk) is thrown by a later
// call with the text an immediate write gives; what reached both files before it stays, as a
// writer of one chunk at a time would have kept it. Run in a child process with the limit set.
TEST_F(FileWriterTest, WriteFailureKeepsWhatAWriterOfOneChunkAtATimeKept) {
  constexpr std::int32_t kLimitSectors = 700;  // 26 whole chunks fit
  constexpr std::int32_t kKept = 26 * 26;
  const std::string tooLarge = std::generic_category().message(EFBIG);
  for (const TWriteTiming timing : {TWriteTiming::Immediate, TWriteTiming::Background}) {
    const bool background = timing == TWriteTiming::Background;
    SCOPED_TRACE(background ? "background" : "immediate");
    fs::remove(Image());
    fs::remove(Subchannel());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::generic_category().message(errno);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimitSectors * kSectorSize, kLimitSectors * kSectorSize};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
      int code = 1;  // 1: no error at all
      try {
        TFileWriter writer(Image(), TWriteMode::Replace, TSubchannelFile::Write, {}, timing);
        std::int32_t reported = 0;  // sectors reported, all in order from 0
        writer.SetWrittenObserver([&reported](const TWrittenRecords& w) {
          if (w.first == reported) reported += w.count;
        });
        try {
          for (std::int32_t at = 0; at < 2000; at += 26) writer.WriteSectors(DriveRecords(at, 26, true), 26);
          writer.Sync();
        } catch (const FileWriteError& e) {
          const std::string_view what = e.what();
          code = what.find(tooLarge) != std::string_view::npos && what.find(Image().string()) != std::string_view::npos
                     ? 0
                     : 2;
          if (code == 0 && writer.FailedFrom() != kKept) code = 4;
          if (code == 0 && reported != kKept) code = 5;
          writer.Truncate(kKept);  // the copy run cuts the files there; the writer still works
        }
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    // 1 no error, 2 wrong message, 3 another exception, 4 FailedFrom wrong, 5 reports wrong.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Bytes image = Read(Image());
    const Bytes sub = Read(Subchannel());
    ASSERT_EQ(image.size(), kKept * kSectorSize);
    ASSERT_EQ(sub.size(), kKept * kSubchannelSize);
    for (std::int64_t lba = 0; lba < kKept; ++lba) {
      ASSERT_TRUE(Holds(image, kSectorSize, lba, SectorMark(lba))) << lba;
      ASSERT_TRUE(Holds(sub, kSubchannelSize, lba, BlockMark(lba))) << lba;
    }
  }
}

// A file-size limit must end the dump with an error, not the process: with SIGXFSZ ignored (the
// front end does that) the write fails with EFBIG. The limit is set in a child process only.
TEST_F(FileWriterTest, FileSizeLimitIsAWriteError) {
  constexpr rlim_t kLimit = 3 * kSectorSize;
  const fs::path image = Image();
  const Bytes records = DriveRecords(0, 5, false);
  const std::string tooLarge = std::generic_category().message(EFBIG);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::generic_category().message(errno);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    int code = 1;  // 1: no error at all
    try {
      TFileWriter writer(image, TWriteMode::Replace, TSubchannelFile::None);
      writer.WriteSectors(records, 5);
    } catch (const FileWriteError& e) {
      const std::string_view what = e.what();
      code =
          what.find(tooLarge) != std::string_view::npos && what.find(image.string()) != std::string_view::npos ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    struct stat info {};
    if (code == 0 && (::stat(image.c_str(), &info) != 0 || static_cast<rlim_t>(info.st_size) != kLimit)) code = 4;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  // 1 no error, 2 wrong message, 3 another exception, 4 the image not filled up to the limit.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ferrolite
