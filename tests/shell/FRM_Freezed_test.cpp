#include "shell/FRM_Freezed.h"

#include <gtest/gtest.h>

namespace ferrolite {
namespace {

class FreezedWindow : public ::testing::Test {
 protected:
  FreezedWindow() {
    window_.Beep = [this] { ++beeps_; };
    window_.Abort = [this] { ++aborts_; };
  }
  TFRM_Freezed window_;
  int beeps_ = 0;
  int aborts_ = 0;
};

TEST_F(FreezedWindow, BeepsWhenShownAndEveryNinetySecondsUntilHidden) {
  EXPECT_TRUE(window_.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window_.BeepTimer().interval(), 90000);
  EXPECT_FALSE(window_.BeepTimer().isActive());

  window_.ShowFrozen(true);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(window_.BeepTimer().isActive());
  window_.ShowFrozen(true);  // the same freeze told twice
  EXPECT_EQ(beeps_, 1);

  QMetaObject::invokeMethod(const_cast<QTimer*>(&window_.BeepTimer()), "timeout", Qt::DirectConnection);
  EXPECT_EQ(beeps_, 2);

  window_.ShowFrozen(false);
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(window_.BeepTimer().isActive());

  window_.ShowFrozen(true);  // a new freeze beeps again
  EXPECT_EQ(beeps_, 3);
  EXPECT_EQ(aborts_, 0);
}

TEST_F(FreezedWindow, AbortAsksTheEngineToStopAndCloses) {
  window_.ShowFrozen(true);
  window_.ui.BtAbort->click();
  EXPECT_EQ(aborts_, 1);
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(window_.BeepTimer().isActive());
}

TEST_F(FreezedWindow, WithoutAnEngineTheDefaultAbortOnlyCloses) {
  TFRM_Freezed window;
  window.Beep = [] {};
  window.SetEngine(nullptr);
  window.ShowFrozen(true);
  window.ui.BtAbort->click();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace ferrolite
