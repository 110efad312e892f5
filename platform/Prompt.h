#pragma once
// Questions to the user (the counterpart of a message box). The GUI answers on its own thread,
// the command line from its options or the terminal, tests from a script. A worker thread that
// asks blocks until the answer comes.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolite::platform {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, OkCancelRetry, OkNo, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual PromptAnswer Ask(std::string_view text, std::string_view caption, PromptIcon icon, PromptButtons buttons) = 0;
  // Something the user should know that needs no answer: by default a box with only OK; a front
  // end without windows may write it out and go on.
  virtual void Tell(std::string_view text, std::string_view caption, PromptIcon icon) {
    Ask(text, caption, icon, PromptButtons::Ok);
  }
};

// Answers from a script, in order, and keeps every question asked. With the script used up it
// answers the first button of the set (Ok, Yes, Retry or Abort).
class ScriptedPrompt final : public Prompt {
 public:
  struct Question {
    std::string text;
    std::string caption;
    PromptIcon icon;
    PromptButtons buttons;
  };

  explicit ScriptedPrompt(std::vector<PromptAnswer> answers = {});
  PromptAnswer Ask(std::string_view text, std::string_view caption, PromptIcon icon, PromptButtons buttons) override;
  void Push(PromptAnswer answer);
  std::vector<Question> Asked() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PromptAnswer> answers_;
  std::vector<Question> asked_;
};

// The first answer of a button set (what a user pressing Enter would give).
PromptAnswer DefaultAnswer(PromptButtons buttons);

}  // namespace ferrolite::platform
