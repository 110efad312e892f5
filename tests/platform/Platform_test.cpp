#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace ferrolite::platform {
namespace {

struct ExitCalled {
  int code;
};

TEST(Platform, QuestionsGoToThePromptOrTakeTheirDefault) {
  Platform platform;
  EXPECT_EQ(platform.Ask("No disc", "Drive", PromptIcon::Warning, PromptButtons::RetryCancel), PromptAnswer::Retry);

  ScriptedPrompt prompt({PromptAnswer::Cancel});
  platform.prompt = &prompt;
  EXPECT_EQ(platform.Ask("No disc", "Drive", PromptIcon::Warning, PromptButtons::RetryCancel), PromptAnswer::Cancel);
  ASSERT_EQ(prompt.Asked().size(), 1u);
  EXPECT_EQ(prompt.Asked()[0].text, "No disc");
}

TEST(Platform, BeepsReachTheBeeperInOrder) {
  Platform platform;
  platform.Beep(440, Millis{100});  // no beeper: silently nothing

  RecordingBeeper beeper;
  platform.beeper = &beeper;
  platform.Beep(100, Millis{10});
  platform.Beep(2000, Millis{250});
  const std::vector<RecordingBeeper::Tone> tones = beeper.Tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].frequencyHz, 100u);
  EXPECT_EQ(tones[0].duration, Millis{10});
  EXPECT_EQ(tones[1].frequencyHz, 2000u);
  EXPECT_EQ(tones[1].duration, Millis{250});
}

TEST(Platform, ExitHandsTheCodeToAReplacementThatMayThrow) {
  Platform platform;
  platform.exitProcess = [](int code) { throw ExitCalled{code}; };
  try {
    platform.Exit(3);
    FAIL() << "Exit returned";
  } catch (const ExitCalled& called) {
    EXPECT_EQ(called.code, 3);
  }
}

TEST(PlatformDeathTest, ExitEndsTheProcessWithItsCodeAfterFlushing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Fully buffered stderr shows the text only if Exit flushes before ending the process.
  const auto exitWith = [](Platform platform, int code) {
    static char buffer[256];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::fputs("last words", stderr);
    platform.Exit(code);
  };
  EXPECT_EXIT(exitWith(Platform{}, 3), ::testing::ExitedWithCode(3), "last words");

  Platform returning;
  returning.exitProcess = [](int) {};
  EXPECT_EXIT(exitWith(returning, 1), ::testing::ExitedWithCode(1), "last words");
}

}  // namespace
}  // namespace ferrolite::platform
