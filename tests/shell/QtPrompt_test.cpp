#include "shell/QtPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <atomic>
#include <thread>

#include "MainWindowFixture.h"

namespace ferrolite {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

struct BoxCase {
  PromptButtons buttons;
  QMessageBox::StandardButtons shown;
  QMessageBox::StandardButton pressed;
  PromptAnswer answer;
};

// Asked on the interface thread and from a worker, every set shows its buttons and returns the
// pressed one; the close box gives the set's cautious answer.
TEST(QtPromptTest, EveryButtonSetShowsItsButtonsAndAnswersFromAnyThread) {
  const BoxCase cases[] = {
      {PromptButtons::Ok, QMessageBox::Ok, QMessageBox::Ok, PromptAnswer::Ok},
      {PromptButtons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, PromptAnswer::Cancel},
      {PromptButtons::OkCancelRetry, QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry, QMessageBox::Retry,
       PromptAnswer::Retry},
      {PromptButtons::OkNo, QMessageBox::Ok | QMessageBox::No, QMessageBox::No, PromptAnswer::No},
      {PromptButtons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, PromptAnswer::Yes},
      {PromptButtons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
       PromptAnswer::No},
      {PromptButtons::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, PromptAnswer::Retry},
      {PromptButtons::AbortRetryIgnore, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       QMessageBox::Ignore, PromptAnswer::Ignore},
  };
  TQtPrompt prompt(platform::RealClock());
  for (const BoxCase& c : cases) {
    for (const bool fromWorker : {false, true}) {
      SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(c.buttons) << (fromWorker ? ", worker" : ", ui"));
      QMessageBox::StandardButtons seen;
      QString text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      Qt::TextFormat format = Qt::RichText;
      test::OnModal([&](QWidget& modal) {
        auto& box = dynamic_cast<QMessageBox&>(modal);
        seen = box.standardButtons();
        text = box.text();
        icon = box.icon();
        format = box.textFormat();
        box.button(c.pressed)->click();
      });
      std::atomic<PromptAnswer> answer{PromptAnswer::Abort};
      if (fromWorker) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
          answer = prompt.Ask("<b>disc</b>", "Caption", PromptIcon::Warning, c.buttons);
          done = true;
        });
        EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
        worker.join();
      } else {
        answer = prompt.Ask("<b>disc</b>", "Caption", PromptIcon::Warning, c.buttons);
      }
      EXPECT_EQ(seen, c.shown);
      EXPECT_EQ(answer.load(), c.answer);
      EXPECT_EQ(icon, QMessageBox::Warning);
      EXPECT_EQ(text, QStringLiteral("<b>disc</b>"));
      EXPECT_EQ(format, Qt::PlainText) << "engine texts carry drive answers: never rich text";
    }
  }
}

TEST(QtPromptTest, TheCloseBoxGivesTheCautiousAnswer) {
  const std::pair<PromptButtons, PromptAnswer> cases[] = {
      {PromptButtons::OkCancelRetry, PromptAnswer::Cancel},
      {PromptButtons::YesNo, PromptAnswer::No},
      {PromptButtons::OkNo, PromptAnswer::No},
  };
  TQtPrompt prompt(platform::RealClock());
  for (const auto& [buttons, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(buttons));
    test::OnModal([](QWidget& modal) { modal.close(); });
    EXPECT_EQ(prompt.Ask("text", "caption", PromptIcon::Question, buttons), expected);
  }
}

}  // namespace
}  // namespace ferrolite
