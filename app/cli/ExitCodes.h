#pragma once
// What the command line's exit status means to a script, and the error that carries one up to
// main.
#include <stdexcept>
#include <string>

namespace ferrolite::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDumpFailed = 1;    // the dump ended early; it can be resumed
inline constexpr int kExitVerifyFailed = 1;  // verify: sectors the dump read fail their checks
inline constexpr int kExitWriteFailed = 1;   // export: a file of the set could not be written
inline constexpr int kExitUsage = 2;         // bad options or bad input files
inline constexpr int kExitNoDrive = 3;       // no usable drive, no disc, or the drive is in use
// The dump ran to the end, but names sectors it could not read (verify: the image holds
// stand-ins for unreadable sectors, or lacks sectors).
inline constexpr int kExitIncomplete = 4;
// Ctrl-C or SIGTERM stopped the command (a dump stops resumably). 128 + SIGINT, as shells report a
// program that a Ctrl-C ended.
inline constexpr int kExitInterrupted = 130;

class CliError : public std::runtime_error {
 public:
  CliError(int exitCode, const std::string& message) : std::runtime_error(message), code_(exitCode) {}
  int ExitCode() const { return code_; }

 private:
  int code_;
};

}  // namespace ferrolite::cli
