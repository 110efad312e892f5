#include "app/cli/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace ferrolite::cli {
namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr std::string_view kClearLine = "\r\x1b[K";
constexpr std::size_t kMaxAnswer = 256;  // the rest of a longer line is read and dropped

}  // namespace

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

namespace {

// Every line of `text` made printable, each ended by a line feed (CR LF counts as one break).
std::string PrintableLines(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += Printable(line);
    out += '\n';
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

bool StderrCanRedraw() {
  if (::isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

Console::Console(bool live, Verbosity verbosity) : live_(live), verbosity_(verbosity) {
  std::array<int, 2> fds{};
  // Non-blocking both ways: a signal handler never waits on it, and draining it stops when empty.
  if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  wakeRead_ = UniqueFd(fds[0]);
  wakeWrite_ = UniqueFd(fds[1]);
}

void Console::DrainWakeUps() const {
  std::array<char, 64> bytes{};
  for (;;) {
    const ssize_t n = ::read(wakeRead_.Get(), bytes.data(), bytes.size());
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;  // empty (EAGAIN)
  }
}

void Console::SetLevel(Verbosity verbosity) {
  const std::lock_guard lock(mutex_);
  verbosity_ = verbosity;
}

std::size_t Console::Width() const {
  winsize size{};
  for (const int fd : {STDERR_FILENO, STDOUT_FILENO})
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

void Console::Write(int fd, std::string_view text) {
  // A closed pipe (SIGPIPE is ignored) or a full disk must not stop the dump: the text is dropped.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Console::ClearBarLocked() {
  if (!barShown_) return;
  Write(STDERR_FILENO, kClearLine);
  barShown_ = false;
}

void Console::DrawBarLocked() {
  if (!live_ || bar_.empty() || verbosity_ == Verbosity::Quiet) return;
  Write(STDERR_FILENO, std::string(kClearLine) + bar_);
  barShown_ = true;
}

void Console::WriteLocked(int fd, std::string_view text) {
  // Output and error are often the same terminal: the bar goes out of the way of either.
  ClearBarLocked();
  Write(fd, PrintableLines(text));
  DrawBarLocked();
}

void Console::Line(std::string_view text) {
  const std::lock_guard lock(mutex_);
  WriteLocked(STDOUT_FILENO, text);
}

void Console::Status(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (verbosity_ != Verbosity::Quiet) WriteLocked(STDERR_FILENO, text);
}

void Console::Detail(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (verbosity_ == Verbosity::Verbose) WriteLocked(STDERR_FILENO, text);
}

void Console::Error(std::string_view text) {
  const std::lock_guard lock(mutex_);
  WriteLocked(STDERR_FILENO, text);
}

void Console::Bar(std::string_view text) {
  const std::lock_guard lock(mutex_);
  bar_ = Printable(text);
  if (bar_.empty() || verbosity_ == Verbosity::Quiet) {
    ClearBarLocked();
  } else {
    DrawBarLocked();
  }
}

Console::Reply Console::Ask(std::string_view question) {
  const std::lock_guard lock(mutex_);
  ClearBarLocked();
  DrainWakeUps();  // a signal that came before the question is no answer to it
  Write(STDERR_FILENO, question);
  Reply reply{AskEnd::Answered, {}};
  // Raw reads: the standard streams are not shared with anyone else, and a byte at a time keeps
  // what follows the line in the input for the next question. Each byte is waited for together
  // with the wake-up, so that Ctrl-C ends the wait even on a terminal left in the middle of a line.
  for (;;) {
    std::array<pollfd, 2> waits{{{STDIN_FILENO, POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}}};
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      if (reply.text.empty()) reply.end = AskEnd::EndOfInput;  // cannot wait: as if the input ended
      break;
    }
    if (waits[1].revents != 0) {
      DrainWakeUps();
      Write(STDERR_FILENO, "\n");  // the question's line stays unanswered
      reply = {AskEnd::Interrupted, {}};
      break;
    }
    if (waits[0].revents == 0) continue;
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (reply.text.empty()) reply.end = AskEnd::EndOfInput;
      break;
    }
    if (c == '\n') break;
    if (reply.text.size() < kMaxAnswer) reply.text += c;
  }
  DrawBarLocked();
  return reply;
}

}  // namespace ferrolite::cli
