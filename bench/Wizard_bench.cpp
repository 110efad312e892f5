// The wizard's dump against the command line's: the 700 MiB mixed disc of dump_bench with raw P-W
// sub-channel from a virtual drive in instant mode, dumped in pairs (the order alternating) by
// ferrolite-cli and by the real window on the offscreen platform (page 3, Read, until page 4),
// each run's own files flushed with fdatasync before its clock stops. Reported: the median of the
// per-pair ratios wizard / command line (also against the command line less its start, drive scan
// and TOC read, which the window did before Read), and how long the window's event loop could not
// serve an event during the wizard's runs: the gaps between the ticks of a 5 ms heartbeat timer on
// the interface thread, their longest and 99th percentile, as measured and less the time the
// thread was ready but waited for a CPU (on a loaded machine that is the scheduler's doing).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchDisc.h"
#include "bench/BenchRun.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"
#include "platform/Clock.h"
#include "shell/FRM_Main.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"

namespace {

using namespace ferrolite;
using bench::Median;
using bench::SecondsSince;
namespace fs = std::filesystem;

constexpr auto kHeartbeat = std::chrono::milliseconds(5);
constexpr auto kRunTimeout = std::chrono::minutes(10);

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "wizard_bench: %s\n", why.c_str());
  std::exit(1);
}

// The nearest-rank percentile `p` (0..1) of `v`.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// Puts every file a run wrote, and the folder that names them, on the disk: the writer's own data
// only, not the whole machine's as `sync` would.
void FlushFolder(const fs::path& folder) {
  const auto flush = [](const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + path.string() + " to flush it");
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced) Fail("fdatasync of " + path.string() + " failed");
  };
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) flush(entry.path(), O_RDONLY);
    if (entry.is_directory()) flush(entry.path(), O_RDONLY | O_DIRECTORY);
  }
  flush(folder, O_RDONLY | O_DIRECTORY);
}

// Runs the interface thread's event loop until `done` (polled every few milliseconds) or the
// time-out; true when done.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const platform::TimePoint end = platform::RealClock().Now() + timeout;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || platform::RealClock().Now() > end) loop.quit();
  });
  poll.start(10);
  if (!done()) loop.exec();
  return done();
}

// How long this thread has waited for a CPU while it could run (the scheduler's own figure): the
// part of a gap that the machine's load, not the window, is to blame for. Nothing on a kernel
// without scheduler statistics.
class RunQueueWait {
 public:
  RunQueueWait() : FFd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~RunQueueWait() {
    if (FFd >= 0) ::close(FFd);
  }
  RunQueueWait(const RunQueueWait&) = delete;
  RunQueueWait& operator=(const RunQueueWait&) = delete;

  bool Known() const { return FFd >= 0; }
  // Milliseconds in total; the file holds "<ns on a CPU> <ns waiting for one> <time slices>".
  double TotalMs() const {
    if (FFd < 0) return 0;
    char text[128];
    const ssize_t n = ::pread(FFd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2) return 0;
    return static_cast<double>(waiting) / 1e6;
  }

 private:
  int FFd;
};

// One gap between two heartbeat ticks, and how much of it the thread spent waiting for a CPU.
struct Gap {
  double wallMs = 0;
  double runQueueMs = 0;
  double OwnMs() const { return std::max(0.0, wallMs - runQueueMs); }
};

// Records the gaps between the ticks of a fast timer on the interface thread: a gap longer than
// the interval is time the event loop could not serve anything.
class Heartbeat {
 public:
  Heartbeat() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(kHeartbeat);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    FGaps.clear();
    FLast = platform::RealClock().Now();
    FLastRunQueueMs = FRunQueue.TotalMs();
    FTimer.start();
  }
  // The gaps since Start, the last one up to now.
  std::vector<Gap> Stop() {
    FTimer.stop();
    Tick();
    return FGaps;
  }
  bool RunQueueKnown() const { return FRunQueue.Known(); }

 private:
  void Tick() {
    const platform::TimePoint now = platform::RealClock().Now();
    const double runQueueMs = FRunQueue.TotalMs();
    FGaps.push_back({std::chrono::duration<double, std::milli>(now - FLast).count(), runQueueMs - FLastRunQueueMs});
    FLast = now;
    FLastRunQueueMs = runQueueMs;
  }

  QTimer FTimer;
  RunQueueWait FRunQueue;  // read on the interface thread only: it is that thread's figure
  platform::TimePoint FLast;
  double FLastRunQueueMs = 0;
  std::vector<Gap> FGaps;
};

struct WizardRun {
  double seconds = 0;
  std::vector<Gap> gaps;
  bool runQueueKnown = false;
};

struct GapFigures {
  double maxMs = 0;
  double p99Ms = 0;
};

GapFigures Figures(const std::vector<Gap>& gaps, double (*of)(const Gap&)) {
  std::vector<double> v;
  for (const Gap& g : gaps) v.push_back(of(g));
  return {v.empty() ? 0 : *std::max_element(v.begin(), v.end()), Percentile(v, 0.99)};
}
double WallOf(const Gap& g) { return g.wallMs; }
double OwnOf(const Gap& g) { return g.OwnMs(); }

// The window as a user leaves it on page 3 after page 1 read the disc: the same options as the
// command line's defaults (nibble method, no speed adaptation, raw P-W, no CUE sheet).
std::unique_ptr<TFm_Main> WindowOnCopyPage(const fs::path& cue, const fs::path& sidecar, const fs::path& langDir,
                                           const fs::path& job) {
  TMainOptions options;
  options.MakeAspiSetup = [cue, sidecar](const platform::Platform& platform) {
    AspiSetup setup;
    setup.platform = platform;
    setup.makeBackends = [cue, sidecar](const platform::Platform& p) {
      std::vector<std::unique_ptr<HostAdapterBackend>> backends;
      std::vector<emu::VirtualDriveConfig> drives;
      drives.push_back(emu::LoadVirtualDrive(cue.string(), sidecar));
      backends.push_back(emu::MakeVirtualHostAdapter(p, std::move(drives)));
      return backends;
    };
    return setup;
  };
  auto window = std::make_unique<TFm_Main>(std::move(options));
  // No language files: the built-in texts.
  window->Langues().ProgramDir = langDir;
  window->Langues().UserDir = langDir;
  window->show();
  TCdDrive& engine = window->Engine();
  if (engine.DeviceList().empty()) Fail("the window found no drive");
  engine.SelectDevice(0);
  engine.Identify();
  engine.SetAltReadAllowed(false);
  engine.SetExtractSubchannels(true);
  engine.LoadMedium(false);
  if (!engine.WaitReady(20) || !engine.ReadToc() || !engine.ProbeReadMethods())
    Fail("the window could not read the disc");
  window->PgCDDrive->findChild<QCheckBox*>(QStringLiteral("PG3_WriteCue"))->setChecked(false);
  window->JobFileName = QString::fromStdString(job.string());
  window->StartSector = 0;
  window->GoToPage(TPage::CDCopy);
  Ui::PG_CDCopy& page = window->PgCDCopy->ui;
  if (page.PG4_VarSpeed->isChecked()) page.PG4_VarSpeed->click();
  page.PG4_RGMethod->SetItemIndex(0);
  return window;
}

WizardRun DumpWithWizard(const fs::path& cue, const fs::path& sidecar, const fs::path& langDir, const fs::path& job) {
  auto window = WindowOnCopyPage(cue, sidecar, langDir, job);
  const auto ended = [&window] {
    const TPage page = window->CurrentPage();
    return page == TPage::CDSuccess || page == TPage::CDFail;
  };
  QEventLoop loop;
  QObject::connect(window->ui.PC_Main, &QStackedWidget::currentChanged, &loop, [&] {
    if (ended()) loop.quit();
  });
  QTimer::singleShot(kRunTimeout, &loop, &QEventLoop::quit);
  Heartbeat heartbeat;
  QAbstractButton* read = window->PgCDCopy->ui.Pg4_BtRead;
  if (!read->isEnabled()) Fail("Read is disabled on page 3");

  WizardRun run;
  const platform::TimePoint start = platform::RealClock().Now();
  heartbeat.Start();
  read->click();
  if (!ended()) loop.exec();
  run.gaps = heartbeat.Stop();
  run.runQueueKnown = heartbeat.RunQueueKnown();
  if (window->CurrentPage() != TPage::CDSuccess) Fail("the wizard's run did not end on page 4");
  FlushFolder(job.parent_path());
  run.seconds = SecondsSince(start);
  // The disc spins down after page 4: the window goes only once that is done.
  if (!RunLoopUntil([&window] { return !window->DeviceWorkRunning(); }, std::chrono::seconds(30)))
    Fail("the spin-down after page 4 did not end");
  return run;
}

double DumpWithCli(const std::string& cli, const fs::path& cue, const fs::path& sidecar, const fs::path& job) {
  const platform::TimePoint start = platform::RealClock().Now();
  const bench::RunResult r = bench::Run({cli, "dump", "--virtual", cue.string() + "," + sidecar.string(), "--sub",
                                         "--answer", "yes", "--out", job.string()});
  if (r.status != 0) Fail("ferrolite-cli dump failed with status " + std::to_string(r.status));
  FlushFolder(job.parent_path());
  return SecondsSince(start);
}

// What the command line's time holds besides the dump, which the wizard's does not (its window read
// the disc before Read): the program's start, the drive scan and the TOC read, as `info` does them.
double CliSetupSeconds(const std::string& cli, const fs::path& cue, const fs::path& sidecar) {
  std::vector<double> seconds;
  for (int i = 0; i < 3; ++i) {
    const bench::RunResult r = bench::Run({cli, "info", "--virtual", cue.string() + "," + sidecar.string()});
    if (r.status != 0) Fail("ferrolite-cli info failed with status " + std::to_string(r.status));
    seconds.push_back(r.seconds);
  }
  return Median(seconds);
}

// The benchmark's own folder (its settings, sidecar and both jobs), unique so that two runs on one
// machine do not delete each other's files; it goes with everything in it. The window's settings
// are kept there, so that no earlier choice changes the run.
class WorkFolder {
 public:
  WorkFolder() {
    const fs::path base = fs::temp_directory_path() / "ferrolite-bench";
    fs::create_directories(base);
    std::string pattern = (base / "wizard-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a folder under " + base.string());
    FPath = pattern;
    ::setenv("XDG_CONFIG_HOME", (FPath / "config").c_str(), 1);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

}  // namespace

int main(int argc, char** argv) {
  std::string cli = FERROLITE_CLI_PATH;
  int pairs = 5;
  std::vector<char*> qtArgs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else if (a == "--pairs" && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: wizard_bench [--cli PATH] [--pairs N]\n");
      return 2;
    }
  }
  // The window is measured without a display server in the way.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const WorkFolder work;
  const fs::path& root = work.Path();
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgs.data());

  const fs::path cue = bench::BenchDisc(700);
  const fs::path sidecar = bench::InstantSidecar(root);
  const fs::path langDir = root / "languages";
  std::vector<double> cliSeconds;
  std::vector<double> wizardSeconds;
  std::vector<double> ratios;
  std::vector<Gap> allGaps;
  bool runQueueKnown = true;
  const double cliSetup = CliSetupSeconds(cli, cue, sidecar);
  std::vector<double> dumpRatios;
  for (int i = 0; i < pairs; ++i) {
    // Every writer starts from no file: replacing a large file costs a truncation that a fresh
    // one does not pay.
    const fs::path cliJob = root / "cli" / "disc.QST";
    const fs::path wizardJob = root / "window" / "disc.QST";
    fs::remove_all(cliJob.parent_path());
    fs::remove_all(wizardJob.parent_path());
    double c = 0;
    WizardRun w;
    if (i % 2 == 0) {
      c = DumpWithCli(cli, cue, sidecar, cliJob);
      w = DumpWithWizard(cue, sidecar, langDir, wizardJob);
    } else {
      w = DumpWithWizard(cue, sidecar, langDir, wizardJob);
      c = DumpWithCli(cli, cue, sidecar, cliJob);
    }
    const GapFigures wall = Figures(w.gaps, WallOf);
    const GapFigures own = Figures(w.gaps, OwnOf);
    std::printf(
        "  pair %d (%s first): cli %.2f s, wizard %.2f s, ratio %.3f; heartbeat gap max %.1f ms (%.1f ms "
        "without waits for a CPU), p99 %.1f ms (%.1f ms)\n",
        i + 1, i % 2 == 0 ? "cli" : "wizard", c, w.seconds, w.seconds / c, wall.maxMs, own.maxMs, wall.p99Ms,
        own.p99Ms);
    cliSeconds.push_back(c);
    wizardSeconds.push_back(w.seconds);
    ratios.push_back(w.seconds / c);
    dumpRatios.push_back(w.seconds / std::max(c - cliSetup, 0.001));
    allGaps.insert(allGaps.end(), w.gaps.begin(), w.gaps.end());
    runQueueKnown = runQueueKnown && w.runQueueKnown;
  }
  std::printf(
      "wizard against command line, 700 MiB mixed disc with raw P-W, instant mode, fdatasync of each "
      "run's files, %d pairs:\n",
      pairs);
  std::printf("  ferrolite-cli dump (whole process)     median %.2f s\n", Median(cliSeconds));
  std::printf("  wizard, Read to page 4                 median %.2f s\n", Median(wizardSeconds));
  std::printf("  ratio wizard / cli                     median of pairs %.3f (limit 1.1)\n", Median(ratios));
  std::printf("  ferrolite-cli info (start, scan, TOC)  median of 3 %.2f s\n", cliSetup);
  std::printf("  ratio wizard / (cli less that)         median of pairs %.3f\n", Median(dumpRatios));
  const GapFigures wall = Figures(allGaps, WallOf);
  std::printf("event loop during the wizard's runs (%zu ticks of a %lld ms heartbeat; limit 50 ms):\n", allGaps.size(),
              static_cast<long long>(kHeartbeat.count()));
  std::printf("  longest gap                            %.1f ms\n", wall.maxMs);
  std::printf("  99th percentile gap                    %.1f ms\n", wall.p99Ms);
  if (runQueueKnown) {
    // On a loaded machine a thread that could run waits for a CPU: that is not the window's doing.
    const GapFigures own = Figures(allGaps, OwnOf);
    std::printf("  longest gap without waits for a CPU    %.1f ms\n", own.maxMs);
    std::printf("  99th percentile of those               %.1f ms\n", own.p99Ms);
  } else {
    std::printf("  (no scheduler statistics: the waits for a CPU cannot be told apart)\n");
  }
  return 0;
}
