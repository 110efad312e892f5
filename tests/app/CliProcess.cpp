#include "CliProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ferrolite::test {
namespace {

std::atomic<int> gRunNumber{0};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent's environment without what chooses drives and settings, plus the test's values.
std::vector<std::string> ChildEnvironment(const CliSpawn& spawn) {
  const std::filesystem::path& dir = spawn.dir;
  std::vector<std::string> given = spawn.environment;
  const auto named = [&given](const std::string& key) {
    return std::any_of(given.begin(), given.end(), [&key](const std::string& e) { return e.rfind(key, 0) == 0; });
  };
  if (spawn.terminal && !named("TERM=")) given.emplace_back("TERM=xterm");
  std::vector<std::string> replaced{"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "HOME=", "FERROLITE_VIRTUAL_DRIVES="};
  for (const std::string& e : given) replaced.push_back(e.substr(0, e.find('=') + 1));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool drop = false;
    for (const std::string& key : replaced) drop = drop || entry.rfind(key, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env.push_back("HOME=" + dir.string());
  env.push_back("FERROLITE_VIRTUAL_DRIVES=none");
  env.insert(env.end(), given.begin(), given.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliSpawn& spawn) {
  const int n = gRunNumber.fetch_add(1);
  outFile_ = spawn.dir / ("run" + std::to_string(n) + ".out");
  errFile_ = spawn.dir / ("run" + std::to_string(n) + ".err");
  std::vector<std::string> argv;
  if (spawn.shellCommand.empty()) {
    argv.push_back(FERROLITE_CLI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
  } else {
    argv = {"/bin/sh", "-c", spawn.shellCommand};
  }
  std::vector<std::string> env = ChildEnvironment(spawn);
  std::vector<char*> argp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  const std::string dir = spawn.dir.string();

  // Everything the child needs is ready before fork: after it, only async-signal-safe calls.
  std::string terminalName;
  if (spawn.terminal) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    std::array<char, 128> name{};
    if (::ptsname_r(terminal_, name.data(), name.size()) != 0) {
      ADD_FAILURE() << "no name for the pseudo-terminal";
      return;
    }
    terminalName = name.data();
    ::fcntl(terminal_, F_SETFL, ::fcntl(terminal_, F_GETFL) | O_NONBLOCK);
  }
  const bool onTerminal = spawn.terminal;
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) {
    ADD_FAILURE() << "cannot open the child's standard files in " << dir;
    return;
  }
  rlimit limit{};
  if (spawn.fileSizeLimit) limit = {*spawn.fileSizeLimit, *spawn.fileSizeLimit};
  const bool limited = spawn.fileSizeLimit.has_value();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (onTerminal) {
      // A session of its own, with the terminal as its controlling terminal, on all three streams.
      const int tty = ::setsid() < 0 ? -1 : ::open(terminalName.c_str(), O_RDWR);
      if (tty < 0 || ::dup2(tty, 0) < 0 || ::dup2(tty, 1) < 0 || ::dup2(tty, 2) < 0) ::_exit(126);
    } else if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (limited && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

CliProcess::~CliProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
}

void CliProcess::Signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string CliProcess::OutputSoFar() {
  if (terminal_ < 0) return ReadAll(outFile_);
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(terminal_, chunk.data(), chunk.size());
    if (n <= 0) break;  // nothing more for now (EAGAIN), or the child has gone (EIO)
    screen_.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return screen_;
}

std::string CliProcess::ErrorSoFar() {
  if (terminal_ >= 0) return OutputSoFar();
  return ReadAll(errFile_);
}

void CliProcess::Type(const std::string& text) const {
  if (terminal_ < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(terminal_, text.data(), text.size());
}

bool CliProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

CliResult CliProcess::Wait(std::chrono::seconds limit) {
  CliResult result;
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (terminal_ >= 0) OutputSoFar();  // a full terminal would hold the child up
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "ferrolite-cli still running after " << limit.count() << " s: killed";
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(*status_)) result.exitCode = WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) result.signal = WTERMSIG(*status_);
  result.out = OutputSoFar();
  result.err = ReadAll(errFile_);
  return result;
}

CliResult RunCli(const std::vector<std::string>& args, const CliSpawn& spawn) { return CliProcess(args, spawn).Wait(); }

bool PseudoTerminalAvailable() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 128> name{};
  const bool usable = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 && ::ptsname_r(fd, name.data(), name.size()) == 0;
  ::close(fd);
  return usable;
}

}  // namespace ferrolite::test
