// Requests whose lengths, buffers, directions and CDBs do not agree: the drive reads and writes
// only inside what the block describes (AddressSanitizer watches the exact-size buffers).
#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

class HostileTest : public EmuTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(HostileTest, AllocationLengthBeyondTheBuffer) {
  struct Case {
    std::vector<std::uint8_t> cdb;
    std::size_t buffer;
  };
  for (const Case& c : {Case{{0x12, 0, 0, 0xFF, 0xFF, 0}, 10}, Case{{0x1A, 0, 0x3F, 0, 0xFF, 0}, 1},
                        Case{{0x5A, 0, 0x3F, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 3}}) {
    SCOPED_TRACE(c.cdb[0]);
    const Request& r = Run(c.cdb, c.buffer);
    EXPECT_EQ(r.srb.Status(), SS_COMP);
    EXPECT_EQ(r.Transferred(), c.buffer);
  }
}

TEST_F(HostileTest, DataLengthWithoutABuffer) {
  Request& r =
      Submit({0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, {}, 0, true, [](SrbExec& srb) { srb.SetData(nullptr, 4096); });
  ASSERT_TRUE(WaitDone(r));
  EXPECT_EQ(r.srb.Status(), SS_COMP);
  EXPECT_EQ(r.srb.DataLength(), 4096U) << "nothing moved";
}

TEST_F(HostileTest, DataMovesOnlyTheDeclaredWay) {
  // An answer is not written into a buffer declared as outgoing...
  Request& in = Submit({0x12, 0, 0, 0, 36, 0}, SRB_DIR_OUT, std::vector<std::uint8_t>(36, kUntouched));
  ASSERT_TRUE(WaitDone(in));
  EXPECT_EQ(in.srb.Status(), SS_COMP);
  EXPECT_TRUE(std::all_of(in.buffer.begin(), in.buffer.end(), [](std::uint8_t b) { return b == kUntouched; }));
  // ...and a parameter list is not read from a buffer declared as incoming.
  Request& out = Submit({0x15, 0x10, 0, 0, 12, 0}, SRB_DIR_IN, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30});
  ASSERT_TRUE(WaitDone(out));
  EXPECT_EQ(Outcome(out), sense::kParameterListLengthError);
}

TEST_F(HostileTest, CdbLengthIsHonoured) {
  // Bytes past the CDB length are not the command's, whatever the block holds there: this
  // MODE SENSE(10) arrives with an allocation length of zero.
  Request& cut = Submit({0x5A, 0, 0x3F, 0, 0, 0, 0, 0xFF, 0xFF, 0}, SRB_DIR_IN,
                        std::vector<std::uint8_t>(64, kUntouched), 0, true, [](SrbExec& srb) { srb.SetCdbLength(6); });
  ASSERT_TRUE(WaitDone(cut));
  EXPECT_EQ(cut.srb.Status(), SS_COMP);
  EXPECT_EQ(cut.Transferred(), 0U);

  for (const std::uint8_t length : {std::uint8_t{0}, std::uint8_t{17}}) {
    Request& bad = Submit({0x00, 0, 0, 0, 0, 0}, 0, {}, 0, true, [length](SrbExec& srb) { srb.SetCdbLength(length); });
    EXPECT_EQ(lastSendResult_, SS_INVALID_SRB);
    EXPECT_EQ(bad.srb.Status(), SS_INVALID_SRB);
    EXPECT_TRUE(bad.done.IsSet());
  }
}

TEST_F(HostileTest, SenseLandsOnlyWithinTheSenseLength) {
  for (const std::uint8_t length : {std::uint8_t{0}, std::uint8_t{14}}) {
    SCOPED_TRACE(int{length});
    Request& r = Submit({0x04, 0, 0, 0, 0, 0}, 0, {}, 0, true, [length](SrbExec& srb) {
      srb.SetSenseLength(length);
      std::fill(srb.Sense().begin(), srb.Sense().end(), std::uint8_t{0xAA});
    });
    ASSERT_TRUE(WaitDone(r));
    EXPECT_EQ(r.srb.Status(), SS_ERR);
    const auto sense = r.srb.Sense();
    EXPECT_TRUE(std::all_of(sense.begin() + length, sense.end(), [](std::uint8_t b) { return b == 0xAA; }));
    if (length != 0) {
      EXPECT_EQ(r.SenseData(), sense::kInvalidOpcode);
    }
  }
}

}  // namespace
}  // namespace ferrolite::emu::test
