// MODE SELECT changes what MODE SENSE reports, in both CDB sizes and in the forms callers send;
// a refused parameter list changes nothing.
#include <string>

#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

const std::vector<std::uint8_t> kSense6Recovery{0x1A, 0x00, 0x01, 0, 0xFF, 0};  // with block descriptor

class ModeSelectTest : public EmuTest {
 protected:
  void SetUp() override { Start(); }

  BlockDescriptor CurrentDescriptor() {
    const Request& r = Run(kSense6Recovery, 255);
    return {r.buffer[4], (std::uint32_t{r.buffer[9]} << 16) | (std::uint32_t{r.buffer[10]} << 8) | r.buffer[11]};
  }
  // Flags and read retry count of page 01h.
  std::pair<std::uint8_t, std::uint8_t> CurrentRecovery() {
    const Request& r = Run(kSense6Recovery, 255);
    return {r.buffer[14], r.buffer[15]};
  }
};

TEST_F(ModeSelectTest, BlockDescriptorChoosesEverySupportedLength) {
  const std::uint8_t density = 0x82;
  for (const std::uint32_t length : {2336U, 2352U, 2368U, 2448U, 2048U}) {
    SCOPED_TRACE(length);
    const auto hi = static_cast<std::uint8_t>(length >> 8);
    const auto lo = static_cast<std::uint8_t>(length);
    // 6-byte form, page format set.
    EXPECT_EQ(Outcome(RunOut({0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 8, density, 0, 0, 0, 0, 0, hi, lo})), Sense{});
    EXPECT_EQ(CurrentDescriptor(), (BlockDescriptor{density, length}));
    // 10-byte form with the whole descriptor, read back through MODE SENSE(10).
    EXPECT_EQ(
        Outcome(RunOut({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, {0, 0, 0, 0, 0, 0, 0, 8, 0x00, 0, 0, 0, 0, 0, hi, lo})),
        Sense{});
    const Request& sensed = Run({0x5A, 0x00, 0x01, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    EXPECT_EQ(sensed.buffer[8], 0x00);
    EXPECT_EQ(sensed.buffer[14], hi);
    EXPECT_EQ(sensed.buffer[15], lo);
  }
}

TEST_F(ModeSelectTest, RecoveryPageStoresFlagsAndRetryCount) {
  // 6-byte form without the page format bit, as the stand-alone page 01h command sends it.
  EXPECT_EQ(Outcome(RunOut({0x15, 0x00, 0, 0, 12, 0}, {0, 0, 0, 0, 0x01, 0x06, 0x11, 0x05, 0, 0, 0, 0})), Sense{});
  EXPECT_EQ(CurrentRecovery(), std::make_pair(std::uint8_t{0x11}, std::uint8_t{0x05}));
  // 10-byte form; the default values stay what they were.
  EXPECT_EQ(Outcome(RunOut({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0},
                           {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x06, 0x01, 0x07, 0, 0, 0, 0})),
            Sense{});
  EXPECT_EQ(CurrentRecovery(), std::make_pair(std::uint8_t{0x01}, std::uint8_t{0x07}));
  const Request& defaults = Run({0x1A, 0x08, 0x81, 0, 0xFF, 0}, 255);
  EXPECT_EQ(defaults.buffer[6], 0x00);
  EXPECT_EQ(defaults.buffer[7], 0x10);
}

TEST_F(ModeSelectTest, CapabilitiesPageSentBackUnchangedIsAccepted) {
  const Request& sensed = Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255);
  std::vector<std::uint8_t> list(sensed.buffer.begin(), sensed.buffer.begin() + 30);
  list[0] = 0;  // mode data length is reserved in MODE SELECT
  EXPECT_EQ(Outcome(RunOut({0x15, 0x10, 0, 0, 30, 0}, list)), Sense{});
  list[4 + 2] ^= 0x01;  // a read capability bit the drive cannot change
  EXPECT_EQ(Outcome(RunOut({0x15, 0x10, 0, 0, 30, 0}, list)), sense::kInvalidFieldInParameterList);
}

struct Refusal {
  std::string name;
  std::vector<std::uint8_t> cdb;
  std::vector<std::uint8_t> list;
  Sense sense;
};

TEST_F(ModeSelectTest, RefusedListsChangeNothing) {
  const std::vector<Refusal> refusals{
      {"block length not offered",
       {0x15, 0x10, 0, 0, 12, 0},
       {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x07, 0xD0, 0},
       sense::kParameterValueInvalid},
      {"block length 0",
       {0x15, 0x10, 0, 0, 12, 0},
       {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
       sense::kParameterValueInvalid},
      {"good descriptor, page field that cannot change",
       {0x15, 0x10, 0, 0, 20, 0},
       {0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0, 0x09, 0x30, 0x01, 0x06, 0x00, 0x10, 0x01, 0, 0, 0},
       sense::kInvalidFieldInParameterList},
      {"page length differs",
       {0x15, 0x10, 0, 0, 16, 0},
       {0, 0, 0, 0, 0x01, 0x0A, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0},
       sense::kInvalidFieldInParameterList},
      {"page the drive lacks",
       {0x15, 0x10, 0, 0, 12, 0},
       {0, 0, 0, 0, 0x0E, 0x06, 0, 0, 0, 0, 0, 0},
       sense::kInvalidFieldInParameterList},
      {"subpage format",
       {0x15, 0x10, 0, 0, 12, 0},
       {0, 0, 0, 0, 0x41, 0x06, 0x01, 0x05, 0, 0, 0, 0},
       sense::kInvalidFieldInParameterList},
      {"two block descriptors",
       {0x15, 0x10, 0, 0, 20, 0},
       {0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0x09, 0x30, 0, 0, 0, 0, 0, 0, 0x09, 0x30},
       sense::kInvalidFieldInParameterList},
      {"long LBA descriptors",
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 8, 0},
       {0, 0, 0, 0, 0x01, 0, 0, 0},
       sense::kInvalidFieldInParameterList},
      {"save pages",
       {0x15, 0x11, 0, 0, 12, 0},
       {0, 0, 0, 0, 0x01, 0x06, 0x01, 0x05, 0, 0, 0, 0},
       sense::kInvalidFieldInCdb},
      {"header claims a descriptor the 10-byte list lacks",
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 10, 0},
       {0x00, 0x08, 0, 0, 0, 0, 0, 0x08, 0x82, 0x00},
       sense::kParameterListLengthError},
      {"page cut short",
       {0x15, 0x10, 0, 0, 11, 0},
       {0, 0, 0, 0, 0x01, 0x06, 0x01, 0x05, 0, 0, 0},
       sense::kParameterListLengthError},
      {"page header cut short", {0x15, 0x10, 0, 0, 5, 0}, {0, 0, 0, 0, 0x01}, sense::kParameterListLengthError},
      {"list shorter than its header", {0x15, 0x10, 0, 0, 2, 0}, {0, 0}, sense::kParameterListLengthError},
      {"CDB claims more than the buffer holds",
       {0x15, 0x10, 0, 0, 12, 0},
       {0, 0, 0, 8, 0, 0, 0, 0},
       sense::kParameterListLengthError},
  };
  const BlockDescriptor descriptorBefore = CurrentDescriptor();
  const auto recoveryBefore = CurrentRecovery();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const Request& sent = RunOut(r.cdb, r.list);
    EXPECT_EQ(sent.srb.Status(), SS_ERR);
    EXPECT_EQ(Outcome(sent), r.sense);
    EXPECT_EQ(CurrentDescriptor(), descriptorBefore);
    EXPECT_EQ(CurrentRecovery(), recoveryBefore);
  }
}

TEST_F(ModeSelectTest, EmptyParameterListIsNoError) {
  EXPECT_EQ(Outcome(RunOut({0x15, 0x10, 0, 0, 0, 0}, {})), Sense{});
  EXPECT_EQ(CurrentDescriptor(), BlockDescriptor{});
}

}  // namespace
}  // namespace ferrolite::emu::test
