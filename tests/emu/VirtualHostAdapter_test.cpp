// The adapter-level blocks: inquiry, device type, time-outs, unknown targets and adapters.
#include <stdexcept>

#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

class VirtualHostAdapterTest : public EmuTest {};

TEST_F(VirtualHostAdapterTest, InquiryDescribesTheAdapter) {
  Start({ReadyDrive(), ReadyDrive()});
  SrbHaInquiry q;
  q.Clear();
  EXPECT_EQ(adapter_->Send(0, q), SS_COMP);
  EXPECT_EQ(q.Status(), SS_COMP);
  EXPECT_EQ(q.AdapterCount(), 1);
  EXPECT_EQ(q.AdapterScsiId(), 7);
  EXPECT_EQ(std::vector<std::uint8_t>(q.ManagerId().begin(), q.ManagerId().end()), Ascii("FERROLITE VIRT  "));
  EXPECT_EQ(std::vector<std::uint8_t>(q.AdapterId().begin(), q.AdapterId().end()), Ascii("Virtual adapter "));
  EXPECT_EQ(q.AlignMask(), 0);
  EXPECT_EQ(q.ResidualByte(), 1);
  EXPECT_EQ(q.MaxTargets(), 2);
  EXPECT_EQ(q.MaxTransfer(), 65536U * 4U);

  adapter_.reset();
  Start({});
  EXPECT_EQ(adapter_->Send(0, q), SS_COMP);
  EXPECT_EQ(q.MaxTargets(), 1) << "never zero, which would mean 'ask the SCSI id'";
}

TEST_F(VirtualHostAdapterTest, DeviceTypeOnlyForConfiguredDrives) {
  Start();
  struct Case {
    std::uint8_t target, lun, status;
  };
  for (const Case& c : {Case{0, 0, SS_COMP}, Case{1, 0, SS_NO_DEVICE}, Case{0, 1, SS_NO_DEVICE}}) {
    SrbGetDevType d;
    d.Clear();
    d.SetTarget(c.target);
    d.SetLun(c.lun);
    EXPECT_EQ(adapter_->Send(0, d), c.status);
    EXPECT_EQ(d.Status(), c.status);
    if (c.status == SS_COMP) {
      EXPECT_EQ(d.DeviceType(), 5);
    }
  }
}

TEST_F(VirtualHostAdapterTest, TimeOutsAreKeptPerTarget) {
  Start({ReadyDrive(), ReadyDrive()});
  const auto get = [this](std::uint8_t target) {
    SrbTimeouts t;
    t.Clear();
    t.SetFlags(SRB_DIR_IN);
    t.SetTarget(target);
    EXPECT_EQ(adapter_->Send(0, t), SS_COMP);
    return t.Timeout();
  };
  EXPECT_EQ(get(0), 0U) << "no time-out until one is set";
  EXPECT_EQ(SetTimeoutSeconds(10, 1), SS_COMP);
  EXPECT_EQ(get(1), 10U);
  EXPECT_EQ(get(0), 0U);
  EXPECT_EQ(SetTimeoutSeconds(10, 2), SS_NO_DEVICE);

  SrbTimeouts neither;
  neither.Clear();
  EXPECT_EQ(adapter_->Send(0, neither), SS_INVALID_SRB);
}

TEST_F(VirtualHostAdapterTest, UnknownTargetIsASelectionTimeOut) {
  Start();
  Request& r = Submit({0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, std::vector<std::uint8_t>(36, kUntouched), 3, true,
                      [](SrbExec& srb) { std::fill(srb.Sense().begin(), srb.Sense().end(), std::uint8_t{0xAA}); });
  EXPECT_EQ(lastSendResult_, SS_ERR);
  EXPECT_EQ(r.srb.Status(), SS_ERR);
  EXPECT_EQ(r.srb.HaStatus(), HASTAT_SEL_TO);
  EXPECT_TRUE(r.done.IsSet());
  EXPECT_TRUE(std::all_of(r.srb.Sense().begin(), r.srb.Sense().end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(r.buffer.begin(), r.buffer.end(), [](std::uint8_t b) { return b == kUntouched; }));
}

TEST_F(VirtualHostAdapterTest, OnlyAdapterZeroExists) {
  Start();
  SrbHaInquiry q;
  q.Clear();
  SrbGetDevType d;
  d.Clear();
  SrbTimeouts t;
  t.Clear();
  t.SetFlags(SRB_DIR_IN);
  SrbAbort a;
  a.Clear();
  EXPECT_EQ(adapter_->Send(1, q), SS_INVALID_HA);
  EXPECT_EQ(adapter_->Send(1, d), SS_INVALID_HA);
  EXPECT_EQ(adapter_->Send(1, t), SS_INVALID_HA);
  EXPECT_EQ(adapter_->Send(1, a), SS_INVALID_HA);

  Request& r = SubmitIn({0x00, 0, 0, 0, 0, 0}, 0);
  SrbExec& again = r.srb;
  r.done.Reset();
  EXPECT_EQ(adapter_->Send(1, again), SS_INVALID_HA);
  EXPECT_TRUE(r.done.IsSet()) << "a waiter is never left behind";
}

TEST_F(VirtualHostAdapterTest, ResetOfAMissingUnitEndsAtOnce) {
  Start();
  EXPECT_EQ(Reset(4), SS_NO_DEVICE);
  EXPECT_EQ(reset_.Status(), SS_NO_DEVICE);
  EXPECT_TRUE(resetDone_.IsSet());
}

TEST_F(VirtualHostAdapterTest, AtMostSevenDrives) {
  EXPECT_THROW(Start(std::vector<VirtualDriveConfig>(8)), std::invalid_argument);
  Start(std::vector<VirtualDriveConfig>(7));
  EXPECT_NO_THROW(Drive(6));
  EXPECT_THROW(Drive(7), std::out_of_range);
}

}  // namespace
}  // namespace ferrolite::emu::test
