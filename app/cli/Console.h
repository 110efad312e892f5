#pragma once
// The one way the command line writes to the user. Engine events arrive on the copy thread while
// the main thread redraws the progress bar and a question may be waiting for an answer, so every
// write takes one lock. Results go to standard output, everything about the run (status lines,
// warnings, errors, the progress bar) to standard error, so that a script can take the output as it
// is. On a terminal the bar is the last line of standard error; any message first clears it and
// the bar is drawn again below the message.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "util/UniqueFd.h"

namespace ferrolite::cli {

// How much is said about a run on standard error (-q, -v). Errors are always shown.
enum class Verbosity : std::uint8_t { Quiet, Normal, Verbose };

class Console {
 public:
  // `live`: standard error is a terminal that can redraw a line, so a progress bar may be drawn.
  // Throws std::system_error when the pipe that interrupts questions cannot be made.
  Console(bool live, Verbosity verbosity);

  bool Live() const { return live_; }
  Verbosity Level() const { return verbosity_; }
  void SetLevel(Verbosity verbosity);
  // Columns of the terminal (80 when unknown).
  std::size_t Width() const;

  // Text, one line or several (control characters other than the line breaks shown as '?'), ended
  // by a line break. Line: a result, on standard output. Status: how the run goes, on standard
  // error unless quiet. Detail: the same, only when verbose. Error: warnings and errors, always.
  void Line(std::string_view text);
  void Status(std::string_view text);
  void Detail(std::string_view text);
  void Error(std::string_view text);
  // Replaces the bar (live consoles only, not when quiet); an empty text removes it.
  void Bar(std::string_view text);

  enum class AskEnd : std::uint8_t {
    Answered,     // a line (or what came before the end of the input)
    EndOfInput,   // nothing at all
    Interrupted,  // a byte arrived on QuestionWakeFd while it waited
  };
  struct Reply {
    AskEnd end = AskEnd::EndOfInput;
    std::string text;
  };
  // Shows `question` on standard error and reads one line from standard input. Other output waits
  // meanwhile.
  Reply Ask(std::string_view question);
  // A byte written here (by a signal handler, say) ends the question waiting for its answer.
  // Bytes written while no question waits are dropped when the next one is asked.
  int QuestionWakeFd() const { return wakeWrite_.Get(); }

 private:
  void DrainWakeUps() const;
  void ClearBarLocked();
  void DrawBarLocked();
  static void Write(int fd, std::string_view text);

  void WriteLocked(int fd, std::string_view text);

  std::mutex mutex_;
  const bool live_;
  Verbosity verbosity_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::string bar_;
  bool barShown_ = false;
};

// Text with every control character replaced by '?', so that strings from drives and discs
// cannot move the cursor or ring the bell.
std::string Printable(std::string_view text);

// Whether a progress line can be redrawn on standard error: a terminal, and not one that says it
// cannot move the cursor (TERM=dumb, or no TERM at all).
bool StderrCanRedraw();

}  // namespace ferrolite::cli
