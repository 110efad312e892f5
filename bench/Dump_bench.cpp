// End-to-end dump figures, every measurement repeated and reported as a median:
// - throughput: ferrolite-cli dumping a 700 MiB mixed disc with raw P-W sub-channel from a
//   virtual drive in instant mode, beside `cp` and `cat` of the same BIN. Each writer's time
//   includes getting its own files to disk (fdatasync of each, not a sync of the whole machine,
//   which would charge one program for what others on the machine wrote). The writers run in
//   pairs, the order swapped every pair, and the result is the median of the per-pair ratios, so a
//   shared, noisy machine moves both sides of a ratio alike;
// - memory: the peak resident set of ferrolite-cli dumping a 100 MiB and a 700 MiB disc;
// - realism: the demo disc dumped in-process from a virtual drive at 48x against the time the
//   drive itself spent on the commands;
// - hashes: the 700 MiB dump with and without the image's hashes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Flushes each of `files` that exists to disk (fdatasync); the seconds it took.
double FlushFiles(const std::vector<fs::path>& files) {
  const auto start = platform::RealClock().Now();
  for (const fs::path& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fdatasync(fd) != 0) std::fprintf(stderr, "fdatasync %s failed\n", f.c_str());
    ::close(fd);
  }
  return SecondsSince(start);
}

// Every file a dump into `qst` leaves.
std::vector<fs::path> DumpFiles(const fs::path& qst) {
  std::vector<fs::path> files;
  for (const char* ext : {".QST", ".QSI", ".QSS", ".map", ".log", ".dat", ".CUE"})
    files.push_back(fs::path(qst).replace_extension(ext));
  return files;
}

void RemoveAll(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) fs::remove(f);
}

// A program's run and the flush of its own files, timed together.
double TimedWriter(const std::vector<std::string>& args, const std::vector<fs::path>& files) {
  const auto r = Run(args);
  if (r.status != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", args[0].c_str(), r.status);
    std::exit(1);
  }
  return r.seconds + FlushFiles(files);
}

void Throughput(const std::string& cli, int reps) {
  const fs::path cue = bench::BenchDisc(700);
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "out";
  fs::create_directories(work);
  const fs::path sidecar = InstantSidecar(work);
  const fs::path bin = cue.parent_path() / "disc700.bin";
  const fs::path copyFile = work / "copy.bin";
  const std::vector<fs::path> dumpFiles = DumpFiles(work / "dump.QST");
  std::vector<double> dump;
  std::vector<double> copy;
  std::vector<double> cat;
  std::vector<double> toCopy;  // per pair
  std::vector<double> toCat;
  const auto runDump = [&] {
    // Every writer starts from no file: replacing a large file costs the file system a truncation
    // that a fresh copy does not pay.
    RemoveAll(dumpFiles);
    const double t = TimedWriter(DumpArgs(cli, cue, sidecar, work / "dump.QST"), dumpFiles);
    RemoveAll(dumpFiles);
    return t;
  };
  const auto runCopy = [&](bool userSpace) {
    fs::remove(copyFile);
    // cp copies inside the kernel; a copy through a user-space buffer is the fairer floor for a
    // program that must look at every byte.
    const double t =
        userSpace ? TimedWriter({"/bin/sh", "-c", "cat \"$0\" > \"$1\"", bin.string(), copyFile.string()}, {copyFile})
                  : TimedWriter({"/bin/cp", bin.string(), copyFile.string()}, {copyFile});
    fs::remove(copyFile);
    return t;
  };
  for (int i = 0; i < reps; ++i) {
    double d = 0;
    double c = 0;
    double u = 0;
    if (i % 2 == 0) {
      d = runDump();
      c = runCopy(false);
      u = runCopy(true);
    } else {
      u = runCopy(true);
      c = runCopy(false);
      d = runDump();
    }
    dump.push_back(d);
    copy.push_back(c);
    cat.push_back(u);
    toCopy.push_back(d / c);
    toCat.push_back(d / u);
    std::printf("  pair %d: dump %.2f s, cp %.2f s, cat %.2f s (own files flushed); dump/cp %.2f, dump/cat %.2f\n",
                i + 1, d, c, u, d / c, d / u);
  }
  const double md = Median(dump);
  const double mc = Median(copy);
  const double mu = Median(cat);
  std::printf("throughput, 700 MiB mixed disc with raw P-W, instant mode, %d alternated pairs:\n", reps);
  std::printf("  ferrolite-cli dump + fdatasync  median %.2f s (%.0f MB/s of sectors)\n", md, 700.0 * 1.048576 / md);
  std::printf("  cp BIN + fdatasync              median %.2f s (%.0f MB/s)\n", mc, 700.0 * 1.048576 / mc);
  std::printf("  cat BIN > file + fdatasync      median %.2f s (%.0f MB/s)\n", mu, 700.0 * 1.048576 / mu);
  std::printf("  dump / cp, median of pairs      %.2f (%.2f-%.2f)\n", Median(toCopy),
              *std::min_element(toCopy.begin(), toCopy.end()), *std::max_element(toCopy.begin(), toCopy.end()));
  std::printf("  dump / cat, median of pairs     %.2f (%.2f-%.2f)\n", Median(toCat),
              *std::min_element(toCat.begin(), toCat.end()), *std::max_element(toCat.begin(), toCat.end()));
  fs::remove_all(work);
}

// What the image's hashes cost a dump that is only as fast as the file system: the same 700 MiB
// dump with and without --no-hashes, alternately (the sector map and the log are written in both).
void HashCost(const std::string& cli, int reps) {
  const fs::path cue = bench::BenchDisc(700);
  const fs::path work = fs::temp_directory_path() / "ferrolite-bench" / "hash";
  fs::create_directories(work);
  const fs::path sidecar = InstantSidecar(work);
  const std::vector<fs::path> files = DumpFiles(work / "dump.QST");
  std::vector<double> with;
  std::vector<double> without;
  std::vector<double> ratio;
  for (int i = 0; i < reps; ++i) {
    // The order swaps every pair.
    for (const bool hashes : {i % 2 == 0, i % 2 != 0}) {
      RemoveAll(files);
      std::vector<std::string> args = DumpArgs(cli, cue, sidecar, work / "dump.QST");
      if (!hashes) args.push_back("--no-hashes");
      (hashes ? with : without).push_back(TimedWriter(args, files));
      RemoveAll(files);
    }
    ratio.push_back(with.back() / without.back());
    std::printf("  pair %d: with hashes %.2f s, without %.2f s\n", i + 1, with.back(), without.back());
  }
  std::printf("hashes, 700 MiB mixed disc with raw P-W, instant mode, map and log in both, %d pairs:\n", reps);
  std::printf("  dump + fdatasync with hashes     median %.2f s\n", Median(with));
  std::printf("  dump + fdatasync without         median %.2f s\n", Median(without));
  std::printf("  with / without, median of pairs  %+.1f %%\n", 100.0 * (Median(ratio) - 1));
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
      // The run reports its end once the sectors are all written (a real drive's run then pauses
      // 100 ms for the drive; an instant one does not).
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
  std::vector<double> overhead;  // per run, against that run's own busy time
  for (std::size_t i = 0; i < busy.size(); ++i) overhead.push_back(100.0 * (toReport[i] - busy[i]) / busy[i]);
  std::printf("  drive busy %.3f s\n", mb);
  std::printf("  dump to its end report %.3f s, overhead %.1f %% (median of runs; %.1f to %.1f %%)\n", mr,
              Median(overhead), *std::min_element(overhead.begin(), overhead.end()),
              *std::max_element(overhead.begin(), overhead.end()));
  std::printf("  whole run (with the closing pause for the drive) %.3f s, overhead %.1f %%\n", mw,
              100.0 * (mw - mb) / mb);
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
