// End-to-end dump figures, every measurement repeated and reported as a median:
// - throughput: ferrolite-cli dumping a 700 MiB mixed disc with raw P-W sub-channel from a
//   virtual drive in instant mode, beside `cp` of the same BIN, each followed by `sync`, run
//   alternately in one process so that both see the same machine;
// - memory: the peak resident set of ferrolite-cli dumping a 100 MiB and a 700 MiB disc;
// - realism: the demo disc dumped in-process from a virtual drive at 48x against the time the
//   drive itself spent on the commands;
// - hashes: the 700 MiB dump with and without the image's hashes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aspi/WnASPI32.h"
#include "bench/BenchDisc.h"
#include "bench/BenchRun.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"
#include "engine/CdDrive.h"
#include "platform/Clock.h"

namespace {

using namespace ferrolite;
using bench::InstantSidecar;
using bench::Median;
using bench::Run;
using bench::SecondsSince;
namespace fs = std::filesystem;

std::vector<std::string> DumpArgs(const std::string& cli, const fs::path& cue, const fs::path& sidecar,
                                  const fs::path& out) {
  return {cli,   "dump",  "--virtual", cue.string() + "," + sidecar.string(), "--sub", "--answer",
          "yes", "--out", out.string()};
}

void Throughput(const std::string& cli, int reps) {
  const fs::path cue = bench::BenchDisc(700);
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "out";
  fs::create_directories(work);
  const fs::path sidecar = InstantSidecar(work);
  const fs::path bin = cue.parent_path() / "disc700.bin";
  std::vector<double> dump;
  std::vector<double> copy;
  std::vector<double> cat;
  for (int i = 0; i < reps; ++i) {
    // Every writer starts from no file: replacing a large file costs the file system a truncation
    // that a fresh copy does not pay.
    for (const char* ext : {".QST", ".QSI", ".QSS"}) fs::remove(work / (std::string("dump") + ext));
    const auto d =
        Run({"/bin/sh", "-c", "\"$0\" \"$@\" && sync", cli, "dump", "--virtual", cue.string() + "," + sidecar.string(),
             "--sub", "--answer", "yes", "--out", (work / "dump.QST").string()});
    if (d.status != 0) {
      std::fprintf(stderr, "dump failed with status %d\n", d.status);
      std::exit(1);
    }
    const auto c = Run({"/bin/sh", "-c", "cp \"$0\" \"$1\" && sync", bin.string(), (work / "copy.bin").string()});
    fs::remove(work / "copy.bin");
    // cp copies inside the kernel; a copy through a user-space buffer is the fairer floor for a
    // program that must look at every byte.
    const auto u = Run({"/bin/sh", "-c", "cat \"$0\" > \"$1\" && sync", bin.string(), (work / "copy.bin").string()});
    fs::remove(work / "copy.bin");
    dump.push_back(d.seconds);
    copy.push_back(c.seconds);
    cat.push_back(u.seconds);
    std::printf("  run %d: dump+sync %.2f s, cp+sync %.2f s, cat+sync %.2f s\n", i + 1, d.seconds, c.seconds,
                u.seconds);
  }
  const double md = Median(dump);
  const double mc = Median(copy);
  std::printf("throughput, 700 MiB mixed disc with raw P-W, instant mode, median of %d:\n", reps);
  std::printf("  ferrolite-cli dump + sync  %.2f s (%.0f MB/s of sectors)\n", md, 700.0 * 1.048576 / md);
  std::printf("  cp BIN + sync              %.2f s (%.0f MB/s)\n", mc, 700.0 * 1.048576 / mc);
  const double mu = Median(cat);
  std::printf("  cat BIN > file + sync      %.2f s (%.0f MB/s)\n", mu, 700.0 * 1.048576 / mu);
  std::printf("  ratio dump / cp            %.2f\n", md / mc);
  std::printf("  ratio dump / cat           %.2f\n", md / mu);
  fs::remove_all(work);
}

// What the image's hashes cost a dump that is only as fast as the file system: the same 700 MiB
// dump with and without --no-hashes, alternately (the sector map and the log are written in both).
void HashCost(const std::string& cli, int reps) {
  const fs::path cue = bench::BenchDisc(700);
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "hash";
  fs::create_directories(work);
  const fs::path sidecar = InstantSidecar(work);
  std::vector<double> with;
  std::vector<double> without;
  for (int i = 0; i < reps; ++i) {
    for (const bool hashes : {true, false}) {
      fs::remove_all(work / "job");
      std::vector<std::string> args{"/bin/sh",
                                    "-c",
                                    "\"$0\" \"$@\" && sync",
                                    cli,
                                    "dump",
                                    "--virtual",
                                    cue.string() + "," + sidecar.string(),
                                    "--sub",
                                    "--answer",
                                    "yes",
                                    "--out",
                                    (work / "job" / "dump.QST").string()};
      if (!hashes) args.push_back("--no-hashes");
      const auto r = Run(args);
      if (r.status != 0) {
        std::fprintf(stderr, "dump failed with status %d\n", r.status);
        std::exit(1);
      }
      (hashes ? with : without).push_back(r.seconds);
    }
    std::printf("  run %d: with hashes %.2f s, without %.2f s\n", i + 1, with.back(), without.back());
  }
  const double mw = Median(with);
  const double mo = Median(without);
  std::printf("hashes, 700 MiB mixed disc with raw P-W, instant mode, map and log in both, median of %d:\n", reps);
  std::printf("  dump + sync with hashes     %.2f s\n", mw);
  std::printf("  dump + sync without         %.2f s\n", mo);
  std::printf("  difference                  %+.1f %%\n", 100.0 * (mw - mo) / mo);
  fs::remove_all(work);
}

void Memory(const std::string& cli, int reps) {
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "mem";
  fs::create_directories(work);
  const fs::path sidecar = InstantSidecar(work);
  std::printf("memory, peak resident set of ferrolite-cli dump (sub-channel on), median of %d:\n", reps);
  std::vector<double> peaks;
  for (const std::uint32_t mib : {100U, 700U}) {
    const fs::path cue = bench::BenchDisc(mib);
    std::vector<double> rss;
    for (int i = 0; i < reps; ++i) {
      for (const char* ext : {".QST", ".QSI", ".QSS"}) fs::remove(work / (std::string("mem") + ext));
      const auto r = Run(DumpArgs(cli, cue, sidecar, work / "mem.QST"));
      if (r.status != 0) {
        std::fprintf(stderr, "dump failed with status %d\n", r.status);
        std::exit(1);
      }
      rss.push_back(static_cast<double>(r.maxRssKb));
    }
    peaks.push_back(Median(rss));
    std::printf("  %3u MiB disc: %.0f KiB\n", mib, peaks.back());
  }
  std::printf("  difference: %.0f KiB\n", peaks[1] - peaks[0]);
  fs::remove_all(work);
}

// The demo disc at 48x, dumped in-process so that the drive's own busy time can be read.
void Realism(int reps) {
  constexpr std::uint16_t k48x = 8467;  // kB/s
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "real";
  fs::create_directories(work);
  std::vector<double> wall;
  std::vector<double> busy;
  std::vector<double> toReport;
  for (int i = 0; i < reps; ++i) {
    emu::VirtualDriveConfig config = emu::LoadVirtualDrive("demo", std::nullopt);
    config.maxReadSpeedKbps = k48x;
    config.timing.instant = false;
    platform::Platform platform;
    emu::VirtualHostAdapter* adapter = nullptr;
    AspiSetup setup;
    setup.platform = platform;
    setup.makeBackends = [&](const platform::Platform& p) {
      std::vector<std::unique_ptr<HostAdapterBackend>> backends;
      auto a = emu::MakeVirtualHostAdapter(p, {config});
      adapter = a.get();
      backends.push_back(std::move(a));
      return backends;
    };
    ConfigureAspi(std::move(setup));
    LoadAspi();
    {
      TCdDrive drive(*LoadedAspi(), platform, fs::path{});
      drive.SetHostAdapter(0);
      drive.SetTarget(0);
      drive.Identify();
      if (!drive.LoadMedium(false) || !drive.ReadToc() || !drive.ProbeReadMethods()) {
        std::fprintf(stderr, "the demo disc could not be read\n");
        std::exit(1);
      }
      drive.Toc().FileName = (work / "demo.QST").string();
      const auto busyBefore = adapter->Drive(0).BusyTime();
      const auto start = platform::RealClock().Now();
      // The run reports its end (and then pauses 100 ms on purpose): the sectors are all written then.
      double reported = 0;
      drive.OnStatus = [&](TDeviceType&, const std::string&) { reported = SecondsSince(start); };
      std::int32_t resume = 0;
      drive.CopyDisc(resume, 0, false);
      wall.push_back(SecondsSince(start));
      toReport.push_back(reported);
      busy.push_back(std::chrono::duration<double>(adapter->Drive(0).BusyTime() - busyBefore).count());
    }
    UnloadAspi();
    ConfigureAspi({});
  }
  const double mw = Median(wall);
  const double mb = Median(busy);
  std::printf("realism, demo disc at 48x (nibble method, 10 unreadable sectors), median of %d:\n", reps);
  const double mr = Median(toReport);
  std::printf("  drive busy %.3f s\n", mb);
  std::printf("  dump to its end report %.3f s, overhead %.1f %%\n", mr, 100.0 * (mr - mb) / mb);
  std::printf("  whole run (with the closing 100 ms pause) %.3f s, overhead %.1f %%\n", mw, 100.0 * (mw - mb) / mb);
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli = FERROLITE_CLI_PATH;
  int reps = 5;
  bool large = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--realism-only") {
      large = false;
    } else {
      std::fprintf(stderr, "usage: dump_bench [--cli PATH] [--reps N] [--realism-only]\n");
      return 2;
    }
  }
  Realism(reps);
  if (large) {
    Memory(cli, reps);
    Throughput(cli, reps);
    HashCost(cli, reps);
  }
  return 0;
}
