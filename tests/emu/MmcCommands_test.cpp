// Answers of the command set to single CDBs on a ready drive: status, sense, the bytes of the
// answer, how many were moved, and that nothing past them was written.
#include <string>

#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

struct Expect {
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

struct CdbCase {
  std::string name;
  std::vector<std::uint8_t> cdb;
  std::size_t dataLength;
  Sense sense;  // {} for GOOD
  std::size_t transferred;
  std::vector<Expect> answer;
};

constexpr Sense kGood{};

const std::vector<CdbCase>& Cases() {
  static const std::vector<CdbCase> cases{
      {"inquiry standard data",
       {0x12, 0, 0, 0, 36, 0},
       36,
       kGood,
       36,
       {{0, {0x05, 0x80, 0x02, 0x02, 0x1F}},
        {8, Ascii("FERROLIT")},
        {16, Ascii("Virtual CD-ROM  ")},
        {32, Ascii("1.0 ")}}},
      {"inquiry of 44 bytes gets the 36 there are", {0x12, 0, 0, 0, 44, 0}, 44, kGood, 36, {{4, {0x1F}}}},
      {"inquiry cut to the allocation length",
       {0x12, 0, 0, 0, 5, 0},
       36,
       kGood,
       5,
       {{0, {0x05, 0x80, 0x02, 0x02, 0x1F}}}},
      {"inquiry allocation length 0", {0x12, 0, 0, 0, 0, 0}, 36, kGood, 0, {}},
      {"inquiry EVPD", {0x12, 0x01, 0x00, 0, 0xFF, 0}, 255, sense::kInvalidFieldInCdb, 0, {}},
      {"inquiry page code without EVPD", {0x12, 0, 0x83, 0, 0xFF, 0}, 255, sense::kInvalidFieldInCdb, 0, {}},
      {"inquiry of LUN 1 reports no unit there", {0x12, 0x20, 0, 0, 36, 0}, 36, kGood, 36, {{0, {0x7F}}}},
      {"test unit ready to LUN 1", {0x00, 0x20, 0, 0, 0, 0}, 0, sense::kLunNotSupported, 0, {}},
      {"mode sense to LUN 1", {0x1A, 0x20, 0x3F, 0, 0xFF, 0}, 255, sense::kLunNotSupported, 0, {}},
      {"unknown opcode", {0x04, 0, 0, 0, 0, 0}, 0, sense::kInvalidOpcode, 0, {}},
      {"vendor opcode", {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, sense::kInvalidOpcode, 0, {}},
      {"LINK bit in the control byte", {0x00, 0, 0, 0, 0, 0x01}, 0, sense::kInvalidFieldInCdb, 0, {}},
      {"mode sense(6) all pages with block descriptor",
       {0x1A, 0, 0x3F, 0, 0xFF, 0},
       255,
       kGood,
       46,
       {{0, {45, 0x00, 0x00, 8}},
        {4, {0x00, 0, 0, 0, 0, 0x00, 0x08, 0x00}},
        {12, {0x01, 0x06, 0x00, 0x10}},
        {20, {0x2A, 0x18}}}},
      {"mode sense(6) all pages and subpages", {0x1A, 0, 0x3F, 0xFF, 0xFF, 0}, 255, kGood, 46, {{20, {0x2A}}}},
      {"mode sense(10) all pages as an ATAPI probe asks",
       {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xE4, 0},
       240,
       kGood,
       50,
       {{0, {0x00, 48, 0x00, 0x00, 0, 0, 0x00, 0x08}}, {16, {0x01, 0x06}}, {24, {0x2A, 0x18}}}},
      {"mode sense(10) capabilities page",
       {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0},
       255,
       kGood,
       34,
       {{0, {0x00, 32, 0x00, 0x00, 0, 0, 0x00, 0x00}},
        {8, {0x2A, 0x18, 0x07, 0x00, 0x71, 0x77, 0x29, 0x03}},
        {16, {0x1B, 0x90, 0x01, 0x00, 0x02, 0x00, 0x1B, 0x90}},
        {24, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
      {"mode sense(10) capabilities cut to 30 keeps the full data length",
       {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x1E, 0},
       46,
       kGood,
       30,
       {{0, {0x00, 32}}, {8, {0x2A}}}},
      {"mode sense(6) capabilities cut to 30",
       {0x1A, 0x08, 0x2A, 0, 0x1E, 0},
       42,
       kGood,
       30,
       {{0, {29}}, {3, {0}}, {4, {0x2A}}}},
      {"mode sense(10) recovery page in 8 bytes holds only the header",
       {0x5A, 0x08, 0x01, 0, 0, 0, 0, 0, 0x08, 0},
       24,
       kGood,
       8,
       {{0, {0x00, 14}}}},
      {"mode sense(6) recovery page in 8 bytes",
       {0x1A, 0x08, 0x01, 0, 0x08, 0},
       20,
       kGood,
       8,
       {{0, {11}}, {4, {0x01, 0x06, 0x00, 0x10}}}},
      {"mode sense(6) changeable values",
       {0x1A, 0, 0x41, 0, 0xFF, 0},
       255,
       kGood,
       20,
       {{4, {0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}}, {12, {0x01, 0x06, 0x3F, 0xFF, 0, 0, 0, 0}}}},
      {"mode sense(6) default values", {0x1A, 0x08, 0x81, 0, 0xFF, 0}, 255, kGood, 12, {{4, {0x01, 0x06, 0x00, 0x10}}}},
      {"mode sense(6) saved values", {0x1A, 0, 0xC1, 0, 0xFF, 0}, 255, sense::kSavingNotSupported, 0, {}},
      {"mode sense(6) page the drive lacks", {0x1A, 0, 0x0E, 0, 0xFF, 0}, 255, sense::kInvalidFieldInCdb, 0, {}},
      {"mode sense(6) subpage", {0x1A, 0, 0x01, 0x01, 0xFF, 0}, 255, sense::kInvalidFieldInCdb, 0, {}},
      {"mode sense(6) allocation length 0", {0x1A, 0, 0x3F, 0, 0, 0}, 255, kGood, 0, {}},
  };
  return cases;
}

class MmcCommandsTest : public EmuTest {};

TEST_F(MmcCommandsTest, AnswersEachCdbAsTabled) {
  Start();
  for (const CdbCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Request& r = Run(c.cdb, c.dataLength);
    EXPECT_EQ(Outcome(r), c.sense);
    if (c.sense == kGood) {
      EXPECT_EQ(r.srb.Status(), SS_COMP);
      EXPECT_EQ(r.srb.TargetStatus(), STATUS_GOOD);
    } else {
      EXPECT_EQ(r.srb.Status(), SS_ERR);
      EXPECT_EQ(r.srb.TargetStatus(), STATUS_CHKCOND);
      EXPECT_EQ(r.srb.Sense()[0], 0x70);
      EXPECT_EQ(r.srb.Sense()[7], 10);
    }
    EXPECT_EQ(r.Transferred(), c.transferred);
    for (const Expect& e : c.answer) {
      ASSERT_LE(e.offset + e.bytes.size(), r.buffer.size());
      EXPECT_EQ(std::vector<std::uint8_t>(r.buffer.begin() + static_cast<std::ptrdiff_t>(e.offset),
                                          r.buffer.begin() + static_cast<std::ptrdiff_t>(e.offset + e.bytes.size())),
                e.bytes)
          << "at offset " << e.offset;
    }
    EXPECT_TRUE(std::all_of(r.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(c.transferred, r.buffer.size())),
                            r.buffer.end(), [](std::uint8_t b) { return b == kUntouched; }))
        << "bytes written past the answer";
  }
}

TEST_F(MmcCommandsTest, IdentityIsCutAndPaddedToItsFields) {
  VirtualDriveConfig c = ReadyDrive();
  c.identity = {"VERYLONGVENDOR", "X", "12345"};
  Start({c});
  const Request& r = Run({0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_EQ(std::vector<std::uint8_t>(r.buffer.begin() + 8, r.buffer.end()), Ascii("VERYLONGX               1234"));
}

TEST_F(MmcCommandsTest, SixByteOnlyDriveKnowsNoTenByteModeCommands) {
  VirtualDriveConfig c = ReadyDrive();
  c.sixByteModeCommandsOnly = true;
  Start({c});
  EXPECT_EQ(Outcome(Run({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xE4, 0}, 240)), sense::kInvalidOpcode);
  EXPECT_EQ(Outcome(Run({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})), sense::kInvalidOpcode);
  EXPECT_EQ(Outcome(Run({0x1A, 0, 0x3F, 0, 0xFF, 0}, 255)), Sense{});
}

TEST_F(MmcCommandsTest, DriveWithoutCapabilitiesPageListsOnlyRecovery) {
  VirtualDriveConfig c = ReadyDrive();
  c.hasCapabilitiesPage = false;
  Start({c});
  EXPECT_EQ(Outcome(Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255)), sense::kInvalidFieldInCdb);
  const Request& all = Run({0x1A, 0x08, 0x3F, 0, 0xFF, 0}, 255);
  EXPECT_EQ(all.Transferred(), 12U);
  EXPECT_EQ(all.buffer[4], page::kReadErrorRecovery);
}

TEST_F(MmcCommandsTest, CapabilitiesPageFollowsTheProfile) {
  VirtualDriveConfig c = ReadyDrive();
  c.maxReadSpeedKbps = 1411;  // 8x
  c.bufferSizeKb = 128;
  c.cddaCapabilities = kCapCddaCommands;  // no accurate stream, no sub-channel
  Start({c});
  const Request& r = Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255);
  EXPECT_EQ(r.buffer[4 + 5], kCapCddaCommands);
  EXPECT_EQ(LoadBE16(std::span(r.buffer).subspan<4 + 8, 2>()), 1411);
  EXPECT_EQ(LoadBE16(std::span(r.buffer).subspan<4 + 12, 2>()), 128);
}

}  // namespace
}  // namespace ferrolite::emu::test
