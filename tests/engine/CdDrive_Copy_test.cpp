// Whole extraction runs: readable discs dumped byte for byte with their TOC file and CUE sheet,
// the set-up's refusals, resuming partial images, aborts, exceptions and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "CopyFixture.h"
#include "emu/CueBinDisc.h"
#include "support/Fixtures.h"
#include "util/Format.h"

namespace ferrolite::test {
namespace {

using emu::TrackMode;

std::shared_ptr<const emu::Disc> Mode1Disc(std::int32_t sectors) {
  return emu::DiscBuilder().AddTrack(DataTrackOf(TrackMode::Mode1, sectors)).Build();
}

emu::TrackSpec TitledAudio(std::int32_t pregap, std::int32_t length, std::string title) {
  emu::TrackSpec t = AudioTrack(pregap, length);
  t.text.title = std::move(title);
  t.text.performer = "Ferrolite";
  return t;
}

struct DiscCase {
  const char* name;
  std::shared_ptr<const emu::Disc> (*make)();
  std::vector<Zone> generated;
  bool audio;     // the audio method only measures offsets -1..1
  bool longDisc;  // two sessions: fewer offsets
};

const DiscCase kDiscs[] = {
    {"Mode1", [] { return Mode1Disc(700); }, {}, false, false},
    {"Mode2", [] { return emu::DiscBuilder().AddTrack(DataTrackOf(TrackMode::Mode2, 500)).Build(); }, {}, false, false},
    {"Audio",
     [] { return emu::DiscBuilder().AddTrack(AudioTrack(0, 400)).AddTrack(AudioTrack(150, 300)).Build(); },
     {},
     true,
     false},
    {"Mixed",
     [] {
       return emu::DiscBuilder()
           .AddTrack(DataTrackOf(TrackMode::Mode1, 600))
           .AddTrack(AudioTrack(150, 300))
           .AddTrack(AudioTrack(150, 300))
           .Build();
     },
     {},
     true,
     false},
    // The data track's pregap is in its own mode: read with the data method.
    {"AudioThenData",
     [] {
       return emu::DiscBuilder().AddTrack(AudioTrack(0, 400)).AddTrack(DataTrackOf(TrackMode::Mode1, 300, 150)).Build();
     },
     {},
     true,
     false},
    {"CdText",
     [] {
       emu::CdTextStrings disc;
       disc.title = "Copy test";
       disc.performer = "Ferrolite";
       return emu::DiscBuilder()
           .Text(disc)
           .AddTrack(TitledAudio(0, 300, "First"))
           .AddTrack(TitledAudio(150, 300, "Second"))
           .Build();
     },
     {},
     true,
     false},
    // Session 1 ends at 850; its lead-out and the lead-in of session 2 are generated for the data
    // track, whose pregap (12100..12249) is read.
    {"AudioSessionThenData",
     [] {
       return emu::DiscBuilder()
           .AddTrack(AudioTrack(0, 400))
           .AddTrack(AudioTrack(150, 300))
           .NewSession()
           .AddTrack(DataTrackOf(TrackMode::Mode1, 400, 150))
           .Build();
     },
     {{850, 12100, 3}},
     true,
     true},
    // An audio run ends with its session; the next session's pregap is read like the rest.
    {"AudioTwoSessions",
     [] { return emu::DiscBuilder().AddTrack(AudioTrack(0, 300)).NewSession().AddTrack(AudioTrack(150, 300)).Build(); },
     {{300, 11550, 2}},
     true,
     true},
    {"TwoDataSessions",
     [] {
       return emu::DiscBuilder()
           .AddTrack(DataTrackOf(TrackMode::Mode1, 400))
           .NewSession()
           .AddTrack(DataTrackOf(TrackMode::Mode2, 400, 150))
           .Build();
     },
     {{400, 11650, 2}},
     false,
     true},
};

struct DumpCase {
  const DiscCase* disc;
  bool sub;
  std::int32_t qOffset;
};

std::vector<DumpCase> DumpCases() {
  std::vector<DumpCase> out;
  for (const DiscCase& d : kDiscs) {
    out.push_back({&d, false, 0});
    for (std::int32_t q = -2; q <= 2; ++q) {
      if (d.audio && (q < -1 || q > 1)) continue;
      if (d.longDisc && q != -1 && q != 1) continue;
      out.push_back({&d, true, q});
    }
  }
  return out;
}

std::string DumpName(const ::testing::TestParamInfo<DumpCase>& info) {
  const DumpCase& c = info.param;
  std::string name = std::string(c.disc->name) + (c.sub ? "_Sub" : "_NoSub");
  if (c.sub) name += c.qOffset < 0 ? "_QMinus" + std::to_string(-c.qOffset) : "_QPlus" + std::to_string(c.qOffset);
  return name;
}

// The CUE sheet's FILE name and, per TRACK, its type and INDEX 01 position in frames.
struct CueContents {
  std::string file;
  std::vector<std::pair<std::string, std::int32_t>> tracks;
  std::vector<std::string> titles;
};

CueContents ReadCue(const std::filesystem::path& path) {
  CueContents c;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "FILE") {
      const auto first = line.find('"');
      const auto last = line.rfind('"');
      if (first != std::string::npos && last > first) c.file = line.substr(first + 1, last - first - 1);
    } else if (keyword == "TRACK") {
      std::string number;
      std::string type;
      words >> number >> type;
      c.tracks.emplace_back(type, -1);
    } else if (keyword == "INDEX" && !c.tracks.empty()) {
      std::string number;
      std::string msf;
      words >> number >> msf;
      if (number == "01" && msf.size() == 8)
        c.tracks.back().second =
            std::stoi(msf.substr(0, 2)) * 4500 + std::stoi(msf.substr(3, 2)) * 75 + std::stoi(msf.substr(6, 2));
    } else if (keyword == "TITLE" && !c.tracks.empty()) {
      const auto first = line.find('"');
      const auto last = line.rfind('"');
      if (first != std::string::npos && last > first) c.titles.push_back(line.substr(first + 1, last - first - 1));
    }
  }
  return c;
}

std::string CueType(TrackMode mode) {
  if (mode == TrackMode::Audio) return "AUDIO";
  return mode == TrackMode::Mode1 ? "MODE1/2352" : "MODE2/2352";
}

std::uint8_t ModelMode(TrackMode mode) {
  if (mode == TrackMode::Audio) return 0;
  return mode == TrackMode::Mode1 ? 1 : 2;
}

class WholeDump : public CopyTest, public ::testing::WithParamInterface<DumpCase> {
 protected:
  // The TOC file and CUE sheet describe the disc and name this job's files.
  void ExpectJobFiles(bool sub) const {
    const TocFileContents toc = TocFileReader(FileBytes(TocFile())).Read();
    ASSERT_TRUE(toc.ok) << "TOC file unreadable";
    EXPECT_EQ(toc.imageName, Image().string());
    EXPECT_EQ(toc.subchannelName, sub ? Subchannel().string() : std::string{});
    EXPECT_EQ((toc.flags & 0x02) != 0, sub);
    EXPECT_EQ(toc.leadOut, disc_->sessions.back().leadOutStart);
    std::vector<TocFileEntry> tracks;
    for (const TocFileEntry& e : toc.entries)
      if (e.point >= 1 && e.point <= 99) tracks.push_back(e);
    ASSERT_EQ(tracks.size(), disc_->tracks.size());
    const CueContents cue = ReadCue(Cue());
    EXPECT_EQ(cue.file, Image().string());
    ASSERT_EQ(cue.tracks.size(), disc_->tracks.size());
    std::vector<std::string> titles;
    for (const emu::DiscTrack& t : disc_->tracks)
      if (!t.text.title.empty()) titles.push_back(t.text.title);
    EXPECT_EQ(cue.titles, titles);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const emu::DiscTrack& real = disc_->tracks[i];
      SCOPED_TRACE("track " + std::to_string(i + 1));
      EXPECT_EQ(tracks[i].point, real.number);
      EXPECT_EQ(tracks[i].session, real.session);
      EXPECT_EQ(tracks[i].mode, ModelMode(real.mode));
      ASSERT_GE(tracks[i].index.size(), 2u);
      EXPECT_EQ(tracks[i].index[1], real.Start());
      // The pregap as the sub-channel shows it (the first track's lies in the lead-in).
      EXPECT_EQ(tracks[i].index[0], i == 0 ? -150 : real.PregapStart());
      EXPECT_EQ(tracks[i].fileName, Image().string());
      EXPECT_EQ(tracks[i].title, real.text.title);
      EXPECT_EQ(cue.tracks[i].first, CueType(real.mode));
      EXPECT_EQ(cue.tracks[i].second, real.Start());
    }
  }
};

TEST_P(WholeDump, ImageSubchannelTocAndCueHoldTheDisc) {
  const DumpCase& c = GetParam();
  emu::VirtualDriveConfig config;
  config.profile.subchannel.qOffset = c.qOffset;
  StartCopy(c.disc->make(), c.sub, config);

  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 1, true));
  EXPECT_EQ(resume, 0);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front().number, 12);
  EXPECT_EQ(messages_.back().number, 18);
  for (const int failure : {13, 14, 15, 19, 27, 37, 62, 65}) EXPECT_FALSE(Said(failure)) << failure;
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(imageReady_, 1);
  EXPECT_FALSE(imageExistedAtReady_);
  EXPECT_FALSE(drive_->Copying());
  EXPECT_EQ(beeper_.Tones().size(), 1u);
  EXPECT_EQ(drive_->TotalSectors(), disc_->sessions.back().leadOutStart);

  // A drive whose sub-channel runs ahead delivers the block of a session's first sector only with
  // the unreadable lead-in sector before it.
  std::vector<std::int32_t> modelBlocks;
  for (std::size_t s = 1; s < disc_->sessions.size(); ++s) {
    const emu::DiscTrack& opener = disc_->tracks[disc_->sessions[s].firstTrack - 1];
    for (std::int32_t k = 0; k < c.qOffset; ++k) modelBlocks.push_back(opener.PregapStart() + k);
  }
  ExpectDiscImage(c.sub, c.disc->generated, modelBlocks);
  std::int32_t generated = 0;
  for (const Zone& z : c.disc->generated) generated += z.end - z.first;
  EXPECT_EQ(drive_->GeneratedCount(), generated) << drive_->GeneratedSectors().Text();
  EXPECT_EQ(drive_->UnreadableCount(), 0) << drive_->UnreadableSectors().Text();
  EXPECT_EQ(drive_->MarkerCount(), 0);
  ExpectJobFiles(c.sub);
}

INSTANTIATE_TEST_SUITE_P(Discs, WholeDump, ::testing::ValuesIn(DumpCases()), DumpName);

// Images no one here wrote: the image file is the BIN itself.
TEST_F(CopyTest, ThirdPartyImagesDumpToTheirBinFiles) {
  FERROLITE_REQUIRE_FIXTURES(root);
  for (const char* sheet : {"libcdio/isofs-m1.cue", "libcdio/cdda.cue", "derived/videocd-mode2-raw.cue"}) {
    SCOPED_TRACE(sheet);
    const std::filesystem::path cue = root / sheet;
    const Bytes bin = ReadFileBytes(std::filesystem::path(cue).replace_extension(".bin"));
    StartCopy(emu::LoadCueBin(cue), true);
    std::int32_t resume = 0;
    ASSERT_TRUE(Copy(resume, 1, true));
    EXPECT_TRUE(FileBytes(Image()) == bin) << "image differs from the BIN";
    ExpectDiscImage(true);
    Restart();
  }
}

// Nothing is read when the job's files cannot be written, and a busy drive refuses a second run.
TEST_F(CopyTest, SetUpRefusals) {
  struct Case {
    const char* extension;
    bool imageReady;
  };
  for (const Case c : {Case{".QST", false}, Case{".CUE", false}, Case{".QSI", true}}) {
    SCOPED_TRACE(c.extension);
    StartCopy(Mode1Disc(300), false);
    // A folder where the file should go cannot be written.
    const std::filesystem::path blocked = std::filesystem::path(TocFile()).replace_extension(c.extension);
    std::filesystem::create_directory(blocked);
    const std::size_t reads = SectorReads();
    const std::size_t tones = beeper_.Tones().size();
    std::int32_t resume = 0;
    EXPECT_FALSE(Copy(resume, 1, true));
    const auto texts = Texts(62);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Error writing file " + blocked.string() + " (Readonly ?)");
    EXPECT_EQ(imageReady_, c.imageReady ? 1 : 0);
    if (blocked != Image()) {
      EXPECT_FALSE(std::filesystem::exists(Image()));
    }
    EXPECT_EQ(SectorReads(), reads);
    EXPECT_FALSE(drive_->Copying());
    EXPECT_EQ(beeper_.Tones().size(), tones + 1);
    Restart();
  }

  StartCopy(Mode1Disc(300), false);
  const std::size_t reads = Count(kOpReadCd);
  drive_->SetCopying(true);
  std::int32_t resume = 0;
  EXPECT_FALSE(Copy(resume, 1, false));
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(std::filesystem::exists(TocFile()));
  EXPECT_EQ(Count(kOpReadCd), reads);
  EXPECT_TRUE(drive_->Copying());
  drive_->SetCopying(false);
}

// A second job on the same disc model names its own image in every track record.
TEST_F(CopyTest, SecondJobNamesItsOwnImage) {
  StartCopy(emu::DiscBuilder().AddTrack(DataTrackOf(TrackMode::Mode1, 300)).AddTrack(AudioTrack(150, 300)).Build(),
            false);
  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 1));
  const std::filesystem::path other = dir_ / "OTHER.QST";
  drive_->Toc().FileName = other.string();
  ASSERT_TRUE(drive_->CopyDisc(resume, 1, false));
  const TocFileContents toc = TocFileReader(FileBytes(other)).Read();
  ASSERT_TRUE(toc.ok);
  const std::string image = (dir_ / "OTHER.QSI").string();
  EXPECT_EQ(toc.imageName, image);
  int tracks = 0;
  for (const TocFileEntry& e : toc.entries) {
    if (e.point < 1 || e.point > 99) continue;
    EXPECT_EQ(e.fileName, image) << "track " << int{e.point};
    ++tracks;
  }
  EXPECT_EQ(tracks, 2);
  EXPECT_EQ(std::filesystem::file_size(image), std::filesystem::file_size(Image()));
}

// A drive whose audio method brings no sub-channel (its Q runs two sectors off) would mix
// 2352-byte and 2448-byte records: the run refuses before any file is touched.
TEST_F(CopyTest, SubchannelTheDriveCannotDeliverIsRefused) {
  emu::VirtualDriveConfig config;
  config.profile.subchannel.qOffset = 2;
  StartCopy(emu::DiscBuilder().AddTrack(AudioTrack(0, 300)).Build(), true, config);
  ASSERT_FALSE(drive_->SubchannelAvailable());
  std::int32_t resume = 77;
  EXPECT_FALSE(Copy(resume, 1, false));
  EXPECT_EQ(resume, 77);
  ASSERT_EQ(Texts(37).size(), 1u);
  EXPECT_NE(Texts(37)[0].find("sub-channel"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(TocFile()));
  EXPECT_FALSE(std::filesystem::exists(Image()));
  EXPECT_FALSE(drive_->Copying());
}

class ResumeTest : public CopyTest {
 protected:
  static constexpr std::int32_t kSectors = 1000;

  // A clean dump of a Mode 1 disc with sub-channel (drive Q one sector behind), kept in memory.
  void DumpClean() {
    emu::VirtualDriveConfig config;
    config.profile.subchannel.qOffset = -1;
    StartCopy(Mode1Disc(kSectors), true, config);
    std::int32_t resume = 0;
    ASSERT_TRUE(Copy(resume, 1));
    cleanImage_ = FileBytes(Image());
    cleanSub_ = FileBytes(Subchannel());
  }

  // The first `sectors` records of the clean dump as a partial image, with `garbageFrom`.. filled
  // with bytes no disc sector holds.
  void WritePartial(std::int32_t sectors, std::int32_t subSectors, std::int32_t garbageFrom) const {
    auto write = [](const std::filesystem::path& p, const Bytes& clean, std::int32_t n, std::int32_t from,
                    std::size_t size) {
      Bytes b(static_cast<std::size_t>(n) * size, 0xEE);
      const std::size_t keep = std::min(b.size(), static_cast<std::size_t>(std::max(from, 0)) * size);
      std::copy_n(clean.begin(), std::min(keep, clean.size()), b.begin());
      std::ofstream(p, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write(Image(), cleanImage_, sectors, garbageFrom, kSectorSize);
    write(Subchannel(), cleanSub_, subSectors, garbageFrom, kSubchannelSize);
  }

  Bytes cleanImage_;
  Bytes cleanSub_;
};

TEST_F(ResumeTest, PartialImagesOfEverySize) {
  struct Case {
    const char* name;
    std::int32_t imageSectors;  // -1: no image
    std::int32_t subSectors;
    int message;             // 0: none
    std::int32_t firstRead;  // where reading starts again
  };
  const Case cases[] = {
      {"equal", 500, 500, 0, 500},      {"too big, beyond the disc", 1200, 1200, 14, 500},
      {"too small", 400, 400, 15, 400}, {"sub-channel file shorter", 500, 300, 15, 300},
      {"missing", -1, -1, 13, 0},
  };
  DumpClean();
  constexpr std::int32_t kMarked = 10;  // a sector before the resume point that must stay as it is
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Image());
    std::filesystem::remove(Subchannel());
    if (c.imageSectors >= 0) {
      WritePartial(c.imageSectors, c.subSectors, c.firstRead);
      Bytes image = FileBytes(Image());
      std::fill_n(image.begin() + kMarked * static_cast<std::ptrdiff_t>(kSectorSize), kSectorSize, std::uint8_t{0x5A});
      std::ofstream(Image(), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const std::size_t reads = Count(kOpReadCd);
    std::int32_t resume = 500;
    ASSERT_TRUE(Copy(resume, 1));
    EXPECT_EQ(resume, 0);
    for (const int m : {13, 14, 15}) EXPECT_EQ(Said(m), m == c.message) << "message " << m;
    EXPECT_EQ(drive_->StartLba(), c.firstRead);
    const auto readsNow = ReadCdSince(reads);
    ASSERT_FALSE(readsNow.empty());
    EXPECT_EQ(readsNow.front().lba, c.firstRead);

    Bytes want = cleanImage_;
    if (c.imageSectors >= 0)
      std::fill_n(want.begin() + kMarked * static_cast<std::ptrdiff_t>(kSectorSize), kSectorSize, std::uint8_t{0x5A});
    EXPECT_TRUE(FileBytes(Image()) == want);
    EXPECT_TRUE(FileBytes(Subchannel()) == cleanSub_);
  }
}

// An abort ends with message 19 naming the resume point and the image cut there; the resumed run
// ends with the same files as an uninterrupted dump.
struct AbortCase {
  const char* name;
  std::int32_t qOffset;
  std::int32_t stopAt;  // the progress LBA at which the user presses cancel
  std::int32_t resume;  // where the next run must start
};

std::string AbortName(const ::testing::TestParamInfo<AbortCase>& p) { return p.param.name; }

class AbortResume : public CopyTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortResume, ResumedDumpEqualsUninterruptedOne) {
  const AbortCase& c = GetParam();
  emu::VirtualDriveConfig config;
  config.profile.subchannel.qOffset = c.qOffset;
  StartCopy(emu::DiscBuilder()
                .AddTrack(DataTrackOf(TrackMode::Mode1, 600))
                .AddTrack(AudioTrack(150, 300))
                .AddTrack(AudioTrack(150, 300))
                .Build(),
            true, config);
  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 1));
  const Bytes cleanImage = FileBytes(Image());
  const Bytes cleanSub = FileBytes(Subchannel());
  const unsigned successTone = beeper_.Tones().back().frequencyHz;

  onProgress = [this, &c](std::int32_t lba) {
    if (lba >= c.stopAt && !drive_->StopRequest()) drive_->SetStopRequest(true);
  };
  EXPECT_FALSE(Copy(resume, 1));
  EXPECT_EQ(resume, c.resume);
  ASSERT_EQ(Texts(19).size(), 1u);
  EXPECT_EQ(Texts(19)[0], FormatText("Copy process aborted by user at sector %.6d", {std::int64_t{c.resume}}));
  EXPECT_FALSE(Said(18));
  EXPECT_NE(beeper_.Tones().back().frequencyHz, successTone);
  EXPECT_GE(ImageSectors(), c.resume);
  EXPECT_LT(ImageSectors(), c.stopAt + TCdDrive::kChunkSectors);
  EXPECT_EQ(std::filesystem::file_size(Subchannel()), static_cast<std::uintmax_t>(ImageSectors()) * kSubchannelSize);

  onProgress = nullptr;
  drive_->SetStopRequest(false);
  ASSERT_TRUE(Copy(resume, 1));
  EXPECT_TRUE(FileBytes(Image()) == cleanImage);
  EXPECT_TRUE(FileBytes(Subchannel()) == cleanSub);
}

INSTANTIATE_TEST_SUITE_P(Runs, AbortResume,
                         ::testing::Values(AbortCase{"DataQMinus1", -1, 260, 260}, AbortCase{"DataQPlus1", 1, 390, 390},
                                           // Audio resumes at the pregap of the track not read completely.
                                           AbortCase{"AudioQMinus1", -1, 900, 600},
                                           AbortCase{"AudioQPlus1", 1, 1300, 1050}),
                         AbortName);

// A run cut off anywhere (a killed process leaves the image at any length) resumes from the
// image's length to the same files, also between tracks: a data track's pass reads on into the next
// track's pregap, and that stretch is its, not silence of the next track.
TEST_F(CopyTest, ResumeFromAnyLengthEndsLikeAnUninterruptedDump) {
  StartCopy(emu::DiscBuilder()
                .AddTrack(DataTrackOf(TrackMode::Mode1, 600))
                .AddTrack(AudioTrack(150, 300))
                .AddTrack(AudioTrack(150, 300))
                .Build(),
            true);
  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 0));
  const Bytes cleanImage = FileBytes(Image());
  const Bytes cleanSub = FileBytes(Subchannel());
  for (const std::int32_t cut : {450, 599, 600, 650, 749, 760, 1049, 1100, 1349}) {
    SCOPED_TRACE(cut);
    std::filesystem::resize_file(Image(), static_cast<std::uintmax_t>(cut) * kSectorSize);
    std::filesystem::resize_file(Subchannel(), static_cast<std::uintmax_t>(cut) * kSubchannelSize);
    resume = cut;
    ASSERT_TRUE(Copy(resume, 0));
    EXPECT_TRUE(FileBytes(Image()) == cleanImage);
    EXPECT_TRUE(FileBytes(Subchannel()) == cleanSub);
  }
}

// An exception ends the run with message 37; the image is cut at the position reached and a later
// run goes on from there.
TEST_F(CopyTest, ExceptionLeavesAResumableImage) {
  emu::VirtualDriveConfig config;
  config.profile.subchannel.qOffset = 1;
  StartCopy(Mode1Disc(1000), true, config);
  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 1));
  const Bytes cleanImage = FileBytes(Image());
  const Bytes cleanSub = FileBytes(Subchannel());

  onProgress = [](std::int32_t lba) {
    if (lba == 520) throw std::runtime_error("boom");
  };
  EXPECT_FALSE(Copy(resume, 1));
  ASSERT_EQ(Texts(37).size(), 1u);
  EXPECT_EQ(Texts(37)[0], "Exception boom occured in Read engine");
  EXPECT_EQ(resume, 520);
  EXPECT_EQ(ImageSectors(), 520);
  EXPECT_FALSE(drive_->Copying());

  onProgress = nullptr;
  ASSERT_TRUE(Copy(resume, 1));
  EXPECT_TRUE(FileBytes(Image()) == cleanImage);
  EXPECT_TRUE(FileBytes(Subchannel()) == cleanSub);
}

// A thread given up by a forced abort leaves at once: no end of run, no report, no truncation,
// and the copying flag belongs to whoever cleared it.
TEST_F(CopyTest, AbandonedRunLeavesEverythingAsItIs) {
  StartCopy(Mode1Disc(1000), false);
  std::int32_t resume = 0;
  ASSERT_TRUE(Copy(resume, 1));
  const std::size_t tones = beeper_.Tones().size();

  onProgress = [](std::int32_t lba) {
    if (lba >= 520) throw JobAbandonedError();
  };
  resume = 300;  // the image is longer than this: only the end of run would cut it
  EXPECT_FALSE(Copy(resume, 1));
  EXPECT_EQ(ImageSectors(), 1000);
  for (const int m : {18, 19, 37, 65}) EXPECT_FALSE(Said(m)) << m;
  EXPECT_EQ(beeper_.Tones().size(), tones);
  EXPECT_TRUE(drive_->Copying());
  drive_->SetCopying(false);
}

// The pauses left for a drive's mechanics (spin-up before the probe, settling at the end of the
// run) cost a drive that answers at once no time; a unit with real mechanics still waits them.
TEST_F(CopyTest, MechanicsPausesOnlyOnUnitsWithRealMechanics) {
  for (const UnitMechanics mechanics : {UnitMechanics::Instant, UnitMechanics::Real}) {
    const bool instant = mechanics == UnitMechanics::Instant;
    SCOPED_TRACE(instant ? "instant" : "real");
    Restart();
    platform_.beeper = &beeper_;
    Start(DriveWith(emu::DiscBuilder().AddTrack(AudioTrack(150, 300)).Build()));
    log_->mechanics = mechanics;
    const std::int64_t before = clock_.ElapsedMs();
    ReadDisc(true);
    std::int32_t resume = 0;
    ASSERT_TRUE(Copy(resume, 1));
    // The drive itself is instant: what time passes is the program's own pauses, 50 ms before the
    // probe and 100 ms at the end.
    if (instant) {
      EXPECT_EQ(clock_.ElapsedMs() - before, 0);
    } else {
      EXPECT_GE(clock_.ElapsedMs() - before, 150);
    }
  }
}

// A disk that fills up in the middle of the run: the writer's error is reported with message 37,
// the image is cut at the resume point, and the run resumed later ends with a clean image. The run
// with the file size limit is a child process; the resumed one runs here.
TEST_F(CopyTest, FullDiskIsReportedAndResumable) {
  constexpr std::int32_t kSectors = 2000;
  constexpr std::int32_t kLimitSectors = 700;
  const std::filesystem::path report = dir_ / "child-report.txt";

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 1;
    try {
      StartCopy(Mode1Disc(kSectors), true);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(kLimitSectors) * kSectorSize,
                         static_cast<rlim_t>(kLimitSectors) * kSectorSize};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::int32_t resume = 0;
      const bool ok = Copy(resume, 1);
      std::ofstream out(report);
      out << ok << ' ' << resume << '\n';
      for (const std::string& t : Texts(37)) out << t << '\n';
      code = out.good() ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  std::ifstream in(report);
  int ok = 1;
  std::int32_t resume = -1;
  in >> ok >> resume;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(ok, 0);
  EXPECT_NE(line.find("Exception "), std::string::npos);
  EXPECT_NE(line.find("DUMP.QSI"), std::string::npos) << line;
  EXPECT_NE(line.find("too large"), std::string::npos) << line;
  // Nothing is lost that reached the files chunk by chunk before the limit: the resume point is
  // the start of the chunk that did not fit.
  EXPECT_LE(resume, kLimitSectors);
  EXPECT_GT(resume, kLimitSectors - TCdDrive::kChunkSectors);
  EXPECT_EQ(std::filesystem::file_size(Image()), static_cast<std::uintmax_t>(resume) * kSectorSize);
  EXPECT_EQ(std::filesystem::file_size(Subchannel()), static_cast<std::uintmax_t>(resume) * kSubchannelSize);

  StartCopy(Mode1Disc(kSectors), true);
  ASSERT_TRUE(Copy(resume, 1));
  EXPECT_FALSE(Said(14) || Said(15));
  ExpectDiscImage(true);
}

}  // namespace
}  // namespace ferrolite::test
