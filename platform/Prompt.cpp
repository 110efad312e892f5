#include "platform/Prompt.h"

namespace ferrolite::platform {

ScriptedPrompt::ScriptedPrompt(std::vector<PromptAnswer> answers) : answers_(answers.begin(), answers.end()) {}

PromptAnswer ScriptedPrompt::Ask(std::string_view text, std::string_view caption, PromptIcon icon,
                                 PromptButtons buttons) {
  std::lock_guard lock(mutex_);
  asked_.push_back({std::string(text), std::string(caption), icon, buttons});
  if (answers_.empty()) return DefaultAnswer(buttons);
  const PromptAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedPrompt::Push(PromptAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<ScriptedPrompt::Question> ScriptedPrompt::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

PromptAnswer DefaultAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok:
    case PromptButtons::OkCancel:
    case PromptButtons::OkCancelRetry:
    case PromptButtons::OkNo:
      return PromptAnswer::Ok;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel:
      return PromptAnswer::Yes;
    case PromptButtons::RetryCancel:
      return PromptAnswer::Retry;
    case PromptButtons::AbortRetryIgnore:
      return PromptAnswer::Abort;
  }
  return PromptAnswer::Ok;  // not a button set: the plain acknowledgement
}

}  // namespace ferrolite::platform
