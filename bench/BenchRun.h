#pragma once
// What the end-to-end benchmarks share: a program run to its end with its wall time and peak
// resident set, the instant-mode sidecar of their virtual drives, and the medians they report.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"

extern char** environ;

namespace ferrolite::bench {

struct RunResult {
  double seconds = 0;
  long maxRssKb = 0;
  int status = -1;
};

inline double SecondsSince(platform::TimePoint start) {
  return std::chrono::duration<double>(platform::RealClock().Now() - start).count();
}

// Runs a program to its end (its standard output thrown away); its wall time and peak resident set.
inline RunResult Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  RunResult r;
  const auto start = platform::RealClock().Now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return r;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = SecondsSince(start);
  r.maxRssKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The virtual drive's sidecar that makes it answer at once, written into `dir`.
inline std::filesystem::path InstantSidecar(const std::filesystem::path& dir) {
  const std::filesystem::path json = dir / "instant.json";
  std::ofstream(json) << "{\"timing\": {\"instant\": true}}\n";
  return json;
}

}  // namespace ferrolite::bench
