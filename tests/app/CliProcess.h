#pragma once
// Runs the built ferrolite-cli as a child process in a folder of its own: standard input from
// /dev/null, standard output and error into files (or all three on a pseudo-terminal), an environment that sees only
// the test's virtual drives and settings, and optionally a file-size limit.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::test {

struct CliResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct CliSpawn {
  std::filesystem::path dir;            // working folder; also holds the output files
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
  std::string shellCommand;             // non-empty: run this with /bin/sh -c instead
  bool terminal = false;                // standard input, output and error on a pseudo-terminal
  // NAME=VALUE entries that replace the parent's; a terminal gets TERM=xterm unless one is given.
  std::vector<std::string> environment = {};
};

class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliSpawn& spawn);
  ~CliProcess();  // a child still running is killed
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int sig) const;
  // What the child has written to standard output (or the terminal) so far.
  std::string OutputSoFar();
  // What the child has written to standard error so far (the terminal's all when on one).
  std::string ErrorSoFar();
  // Types on the child's terminal.
  void Type(const std::string& text) const;
  // False once the child has ended (its status is then kept for Wait).
  bool Running();
  // Waits at most `limit`; a child still running then is killed and the test fails.
  CliResult Wait(std::chrono::seconds limit = std::chrono::seconds(180));

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
  int terminal_ = -1;   // the pseudo-terminal's master side
  std::string screen_;  // what came out of it so far
};

CliResult RunCli(const std::vector<std::string>& args, const CliSpawn& spawn);

// False on a machine (a container without devpts) where no pseudo-terminal can be opened.
bool PseudoTerminalAvailable();

}  // namespace ferrolite::test
