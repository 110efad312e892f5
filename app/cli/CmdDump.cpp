// ferrolite-cli dump: one job from drive selection to the summary. The copy itself runs on the
// engine's copy thread; this thread waits for it, redraws the progress and hands signals over.
#include <optional>

#include "app/cli/AbortControl.h"
#include "app/cli/Commands.h"
#include "app/cli/DiscCheck.h"
#include "app/cli/DumpEvents.h"
#include "app/cli/DumpReport.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/JobFiles.h"
#include "app/cli/JsonOutput.h"
#include "app/cli/ProgressText.h"
#include "app/cli/Session.h"
#include "app/cli/SignalWatcher.h"
#include "codec/ECC.h"
#include "engine/DumpLog.h"
#include "hashes/DatFile.h"
#include "util/Format.h"

namespace ferrolite::cli {
namespace {

constexpr platform::Millis kRedrawInterval{250};
constexpr double kPlainStepPercent = 10.0;
constexpr const char* kInterrupted = "Interrupted before the dump started: nothing was written.";

// Where the run starts, decided by the engine's job check (0 for a new image); a refusal ends the
// command before anything is written.
std::int32_t StartSector(const CliOptions& o, const JobFiles& files, const TCdDrive& drive, Console& console) {
  TJobRequest request;
  request.start = o.resume;
  request.sector = o.resumeSector;
  request.existing = o.existing;
  request.subchannel = o.sub;
  const TJobPlan plan = PlanJob(files, request, drive.Toc(), [](const std::filesystem::path& toc, TRawToc& into) {
    return into.LoadTocFile(toc.string());
  });
  if (!plan.ok) throw CliError(kExitUsage, plan.refusal);
  if (!plan.note.empty()) console.Status(plan.note);
  return plan.startSector;
}

ProgressSnapshot Snapshot(const TCdDrive& drive, const DumpEvents& events, std::int64_t recordBytes) {
  ProgressSnapshot p;
  p.position = drive.Position();
  p.total = drive.TotalSectors();
  p.elapsedDays = drive.ElapsedTime();
  p.remainingDays = drive.RemainingTime();
  p.bytesPerSecond = drive.AverageSpeed();
  // The engine waits 5 s before it gives an average; a short run would never show a speed.
  const double seconds = DaysToSeconds(p.elapsedDays);
  if (p.bytesPerSecond == 0 && seconds >= 1.0)
    p.bytesPerSecond = static_cast<std::int64_t>(
        static_cast<double>(std::int64_t{p.position - drive.StartLba()} * recordBytes) / seconds);
  p.badSectors = events.BadSectors();
  return p;
}

// Takes the drive away from the rest of the system for the run. A drive without a device node
// (a virtual drive, or a real one whose node was not found) has nothing to reserve.
bool LockDrive(TCdDrive& drive, Console& console) {
  if (drive.LockVolume()) return true;
  if (!drive.DeviceMap().Node().empty())
    throw CliError(kExitNoDrive, "The drive is in use (" + drive.DeviceMap().Node() +
                                     " could not be opened exclusively: is the disc mounted?).");
  console.Status("No device node to reserve for this drive: reading without the lock.");
  return false;
}

// Waits for the copy thread, showing progress: a bar on a terminal, a line every tenth otherwise.
void WaitForRun(TCdDrive& drive, const DumpEvents& events, AbortControl& abort, Console& console,
                std::int64_t recordBytes) {
  double nextStep = kPlainStepPercent;
  while (!drive.WaitExtraction(kRedrawInterval)) {
    abort.Deliver();
    const ProgressSnapshot p = Snapshot(drive, events, recordBytes);
    if (console.Live()) {
      console.Bar(BarText(p, console.Width(), events.Activity()));
    } else if (p.total > 0 && Percent(p) >= nextStep) {
      console.Status(PlainProgressText(p));
      while (nextStep <= Percent(p)) nextStep += kPlainStepPercent;
    }
  }
  console.Bar("");
}

}  // namespace

int RunDump(const CommandContext& context) {
  const CliOptions& o = context.options;
  Console& console = context.console;
  const JobFiles files = NameJobFiles(o.out);

  // The watcher comes first so that Ctrl-C during the drive scan is not lost. The events outlive
  // the drive object (it joins a copy thread given up by a forced abort, which may still raise
  // them); the attachment of the drive to the signals ends before the drive does.
  AbortControl abort(console);
  SignalWatcher watcher(context.platform.GetClock(), [&abort] { abort.Signal(); });
  DumpEvents events(console);
  Session session(context.platform, o.virtuals);
  const std::size_t index = session.Select(o.drive);
  TCdDrive& drive = session.Drive();
  const AbortControl::Attachment attached(abort, drive);
  events.Hook(drive);
  const auto checkInterrupted = [&abort] {
    if (abort.Interrupted()) throw CliError(kExitInterrupted, kInterrupted);
  };
  checkInterrupted();

  drive.SetAltReadAllowed(o.altRead);
  drive.SetHashImage(o.hashes);
  drive.SetExtractSubchannels(o.sub);  // before the TOC: the data method is chosen with it
  try {
    ReadDiscOrFail(drive);
  } catch (const CliError&) {
    checkInterrupted();  // a stop request makes the drive give up: that is the reason then
    throw;
  }
  WarnAboutAudio(drive, console);
  checkInterrupted();
  if (o.sub && !drive.SubchannelAvailable())
    throw CliError(kExitUsage, "--sub: this drive cannot read the sub-channel of this disc.");

  // The image holds every sector up to the lead-out: sector n at record n.
  const std::int32_t start = StartSector(o, files, drive, console);
  if (o.speed) {
    // One fixed speed: adaptation between two equal bounds never moves from it.
    drive.SetVarSpeed(true);
    drive.SetMinSpeed(*o.speed);
    drive.SetMaxSpeed(*o.speed);
  } else {
    drive.SetVarSpeed(o.adaptSpeed);
    drive.SetMinSpeed(o.minSpeed);
    drive.SetMaxSpeed(o.maxSpeed);
  }
  checkInterrupted();

  MakeJobFolder(files);
  // Every run of the job adds its record to the job's log; the log hears every event first.
  TDumpLog log(files.log, context.platform.GetClock());
  const TDumpLog::Attachment logged(log, drive);
  log.Begin({"ferrolite-cli " FERROLITE_VERSION, CommandText(context.commandLine)}, drive, start);
  if (log.Failed()) console.Error("The log " + files.log.string() + " cannot be written: the dump goes on without it.");
  const bool locked = LockDrive(drive, console);
  console.Status("Dumping into " + files.toc.string() +
                 (start > 0 ? FormatText(" from sector %d", {std::int64_t{start}}) : std::string()));
  events.ShowSenseErrors();
  platform::Clock& clock = context.platform.GetClock();
  const platform::TimePoint began = clock.Now();
  const bool started = abort.MarkStarted() && drive.StartExtraction(files.toc.string(), start, o.method, o.cue);
  const std::int64_t recordBytes = static_cast<std::int64_t>(o.sub ? kRecordWithSubSize : kSectorSize);
  if (started) WaitForRun(drive, events, abort, console, recordBytes);
  const double seconds = static_cast<double>(platform::ElapsedMs(began, clock.Now())) / 1000.0;
  if (locked) drive.UnlockVolume();
  if (!started) {
    if (abort.Interrupted()) {
      console.Error(kInterrupted);
      return kExitInterrupted;
    }
    console.Error("The dump could not be started.");
    return kExitDumpFailed;
  }

  DumpOutcome outcome;
  outcome.success = events.Ended() && events.Succeeded();
  outcome.reason = events.LastStatus();
  if (outcome.reason.empty()) outcome.reason = "the engine gave no reason";
  outcome.resumeSector = drive.JobResume();
  outcome.startSector = start;
  const SectorMap map = drive.JobMap();
  outcome.unreadable = drive.UnreadableSectors();
  outcome.generated = drive.GeneratedSectors();
  outcome.mapSummary = map.Summary();
  outcome.mapRanges = map.Ranges();
  outcome.digests = drive.LastDigests();
  if (outcome.digests)
    outcome.hashLines = DatLines(files.toc.stem().string(), files.image.filename().string(), *outcome.digests);
  outcome.bytesPerSector = static_cast<std::int32_t>(recordBytes);
  outcome.seconds = seconds;
  outcome.interrupted = !outcome.success && abort.StopRequested();
  const int exitCode = !outcome.success             ? (outcome.interrupted ? kExitInterrupted : kExitDumpFailed)
                       : outcome.unreadable.Empty() ? kExitOk
                                                    : kExitIncomplete;
  for (const std::string& line : outcome.hashLines) log.Line("Hash: " + line);
  log.End(exitCode == kExitOk ? "complete"
          : exitCode == kExitIncomplete
              ? "ran to the end; the sectors the map names could not be read"
              : "failed: " + outcome.reason + FormatText(", resume at sector %d", {std::int64_t{outcome.resumeSector}}),
          map);
  // After the log's last line, so that the sizes given are those the files keep.
  if (o.json) {
    PrintJson(console, SummaryJson(files, o.sub, o.cue, outcome, context.commandLine, DriveJson(session.View(index)),
                                   drive.Toc()));
  } else {
    PrintSummary(console, files, o.sub, o.cue, outcome, context.commandLine);
  }
  return exitCode;
}

}  // namespace ferrolite::cli
