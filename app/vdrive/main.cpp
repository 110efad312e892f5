// ferrolite-vdrive: the virtual-drive daemon. Every process that opens a virtual device node
// through the preload library talks to this one adapter, so the drives keep one state for all.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/vdrive/VdriveOptions.h"
#include "emu/VdriveServer.h"
#include "emu/VirtualDriveFiles.h"
#include "platform/Clock.h"
#include "util/UniqueFd.h"

namespace {

using namespace ferrolite;

using vdrive::kExitFailure;
using vdrive::kExitInterrupted;
using vdrive::kExitOk;
using vdrive::kExitUsage;
using vdrive::Verbosity;
constexpr const char* kEmptySource = "empty";

emu::VirtualDriveConfig Load(const vdrive::DriveSource& d) {
  if (d.source == kEmptySource) {
    // The demo drive's settings without its disc; the sidecar is checked as usual.
    emu::VirtualDriveConfig config = emu::LoadVirtualDrive(emu::kDemoSource, d.sidecar);
    config.medium = nullptr;
    config.source = kEmptySource;
    return config;
  }
  return emu::LoadVirtualDrive(d.source, d.sidecar);
}

// SIGTERM and SIGINT arrive on a descriptor instead of a handler. Blocked before any thread
// starts, so every thread inherits the mask and none of them takes the signal.
UniqueFd BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return {};
  return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
}

int WaitForStopSignal(int fd) {
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t n = ::read(fd, &info, sizeof(info));
    if (n == static_cast<ssize_t>(sizeof(info))) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno != EINTR) return 0;
  }
}

int Run(const std::vector<std::string>& args) {
  vdrive::VdriveOptions options;
  try {
    options = vdrive::ParseVdriveOptions(args);
  } catch (const std::invalid_argument& e) {
    std::cerr << "ferrolite-vdrive: " << e.what() << "\nTry: ferrolite-vdrive --help\n";
    return kExitUsage;
  }
  if (options.version) {
    std::cout << "ferrolite-vdrive " FERROLITE_VERSION "\n";
    return kExitOk;
  }
  if (options.help) {
    std::cout << vdrive::VdriveUsage();
    return kExitOk;
  }
  const bool quiet = options.verbosity == Verbosity::Quiet;
  std::vector<emu::VirtualDriveConfig> configs;
  for (const auto& d : options.drives) {
    try {
      configs.push_back(Load(d));
    } catch (const std::exception& e) {
      std::cerr << "ferrolite-vdrive: --virtual " << d.source << ": " << e.what() << "\n";
      return kExitUsage;
    }
  }
  const UniqueFd signals = BlockStopSignals();
  if (!signals.Valid()) {
    std::perror("ferrolite-vdrive: signalfd");
    return kExitFailure;
  }
  platform::Clock& clock = platform::RealClock();
  auto adapter = std::make_unique<emu::VirtualHostAdapter>(clock, std::move(configs));
  for (std::size_t t = 0; t < adapter->DriveCount() && !quiet; ++t) {
    const auto& config = adapter->Drive(static_cast<std::uint8_t>(t)).Config();
    const auto& id = config.identity;
    std::cerr << "target " << t << ": " << options.drives[t].source << " (" << id.vendor << " " << id.product << " "
              << id.revision << ")\n";
    if (options.verbosity == Verbosity::Verbose)
      std::cerr << "  sidecar: "
                << (options.drives[t].sidecar ? options.drives[t].sidecar->string() : std::string("none"))
                << "; disc: " << (config.medium ? "in the drive" : "none") << "\n";
  }
  emu::VdriveServer server(clock, std::move(adapter));
  try {
    server.Listen(options.socket);
  } catch (const std::exception& e) {
    std::cerr << "ferrolite-vdrive: " << options.socket.string() << ": " << e.what() << "\n";
    return kExitFailure;
  }
  if (!quiet) std::cerr << "listening on " << options.socket.string() << std::endl;
  const int signal = WaitForStopSignal(signals.Get());
  server.Stop();
  if (!quiet)
    std::cerr << "stopped" << (signal != 0 ? std::string(" by signal ") + std::to_string(signal) : std::string())
              << "\n";
  return signal == SIGINT ? kExitInterrupted : kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
