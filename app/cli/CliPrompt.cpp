#include "app/cli/CliPrompt.h"

#include <span>
#include <string>
#include <vector>

#include "util/AsciiText.h"

namespace ferrolite::cli {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;

struct Choice {
  PromptAnswer answer;
  std::string_view word;
};

std::vector<Choice> Choices(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok:
      return {{PromptAnswer::Ok, "ok"}};
    case PromptButtons::OkCancel:
      return {{PromptAnswer::Ok, "ok"}, {PromptAnswer::Cancel, "cancel"}};
    case PromptButtons::OkCancelRetry:
      return {{PromptAnswer::Ok, "ok"}, {PromptAnswer::Cancel, "cancel"}, {PromptAnswer::Retry, "retry"}};
    case PromptButtons::OkNo:
      return {{PromptAnswer::Ok, "ok"}, {PromptAnswer::No, "no"}};
    case PromptButtons::YesNo:
      return {{PromptAnswer::Yes, "yes"}, {PromptAnswer::No, "no"}};
    case PromptButtons::YesNoCancel:
      return {{PromptAnswer::Yes, "yes"}, {PromptAnswer::No, "no"}, {PromptAnswer::Cancel, "cancel"}};
    case PromptButtons::RetryCancel:
      return {{PromptAnswer::Retry, "retry"}, {PromptAnswer::Cancel, "cancel"}};
    case PromptButtons::AbortRetryIgnore:
      return {{PromptAnswer::Abort, "abort"}, {PromptAnswer::Retry, "retry"}, {PromptAnswer::Ignore, "ignore"}};
  }
  return {{PromptAnswer::Ok, "ok"}};
}

std::string_view Word(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::Ok:
      return "Ok";
    case PromptAnswer::Cancel:
      return "Cancel";
    case PromptAnswer::Yes:
      return "Yes";
    case PromptAnswer::No:
      return "No";
    case PromptAnswer::Retry:
      return "Retry";
    case PromptAnswer::Abort:
      return "Abort";
    case PromptAnswer::Ignore:
      return "Ignore";
  }
  return "Ok";
}

// A whole word or its first letter, in any case; nothing for anything else.
std::optional<PromptAnswer> Match(std::span<const Choice> choices, std::string_view typed) {
  typed = Trim(typed);
  if (typed.empty()) return std::nullopt;
  for (const Choice& c : choices) {
    if (typed.size() == 1 && ToLowerAscii(typed[0]) == c.word[0]) return c.answer;
    if (EqualsIgnoreCase(typed, c.word)) return c.answer;
  }
  return std::nullopt;
}

// The engine joins the lines of a question with CR LF; a terminal wants LF alone.
std::string Lines(std::string_view caption, std::string_view text) {
  std::string out;
  if (!caption.empty()) {
    out += caption;
    out += ":\n";
  }
  for (const char c : text)
    if (c != '\r') out += c;
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace

PromptAnswer SafeAnswer(platform::PromptIcon icon, PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNoCancel:
      return PromptAnswer::Yes;  // the method question: keep the current method, nothing is lost
    case PromptButtons::YesNo:
      // The forced-abort question carries the warning icon: a stuck drive is never forced unasked.
      return icon == platform::PromptIcon::Warning ? PromptAnswer::No : platform::DefaultAnswer(buttons);
    case PromptButtons::RetryCancel:
      return PromptAnswer::Cancel;  // "insert a disc and retry" would otherwise ask for ever
    case PromptButtons::AbortRetryIgnore:
      return PromptAnswer::Ignore;  // skip the drives that crashed us before; Abort ends reporting success
    default:
      return platform::DefaultAnswer(buttons);
  }
}

CliPrompt::CliPrompt(Console& console, std::optional<PromptAnswer> methodAnswer, bool forgetCrashes, bool interactive)
    : console_(console), methodAnswer_(methodAnswer), forgetCrashes_(forgetCrashes), interactive_(interactive) {}

PromptAnswer CliPrompt::Ask(std::string_view text, std::string_view caption, platform::PromptIcon icon,
                            PromptButtons buttons) {
  const std::vector<Choice> choices = Choices(buttons);
  const std::string question = Lines(caption, text);
  if (buttons == PromptButtons::YesNoCancel && methodAnswer_) {
    console_.Status(question + "Answered " + std::string(Word(*methodAnswer_)) + " (--answer)");
    return *methodAnswer_;
  }
  if (buttons == PromptButtons::AbortRetryIgnore && forgetCrashes_) {
    console_.Status(question + "Answered Retry (--forget-crashes)");
    return PromptAnswer::Retry;
  }
  const PromptAnswer safe = SafeAnswer(icon, buttons);
  if (interactive_) {
    std::string menu;
    for (const Choice& c : choices) {
      if (!menu.empty()) menu += '/';
      menu += c.word;
    }
    for (;;) {  // until a word of the set, an empty line (the safe answer), the end of input or a signal
      const Console::Reply typed = console_.Ask(question + "[" + menu + "] (Enter: " + std::string(Word(safe)) + ") ");
      if (typed.end == Console::AskEnd::Interrupted) {
        console_.Error("Interrupted: answered " + std::string(Word(safe)));
        return safe;
      }
      if (typed.end == Console::AskEnd::EndOfInput) break;
      if (Trim(typed.text).empty()) return safe;
      if (const auto answer = Match(choices, typed.text)) return *answer;
    }
  }
  std::string taken = "No terminal to ask: answered " + std::string(Word(safe));
  if (buttons == PromptButtons::AbortRetryIgnore) taken += " (--forget-crashes answers Retry)";
  console_.Error(question + taken);
  return safe;
}

void CliPrompt::Tell(std::string_view text, std::string_view caption, platform::PromptIcon) {
  // Every line says what it is about on its own, as the program's other errors do.
  std::string prefix = "ferrolite-cli: ";
  if (!caption.empty()) prefix += std::string(caption) + ": ";
  std::string lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines += (lines.empty() ? "" : "\n") + prefix + std::string(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (!lines.empty()) console_.Error(lines);
}

}  // namespace ferrolite::cli
