// Page 1's Next, the job check: the job's name, the disc, the room for the image, then the resume
// page when the job has a partial image, else the copy page. Naming and the room are the engine's
// job rules, so that the wizard and the command line treat a job alike.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <memory>

#include "engine/DiscCheck.h"
#include "engine/JobFiles.h"
#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Main.h"
#include "shell/PG_CDDrive.h"
#include "util/DiskSpace.h"
#include "util/FileNames.h"
#include "util/Format.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr const char* kFreeNamePattern = "FL3_****.QST";

enum TsItem : int {
  kTsNoRoom = 0,
  kTsNeedMore = 1,
  kTsNoEngine = 4,
  kTsReadTocStep = 7,
  kTsAudioStep = 9,
  kTsException = 10,
  kTsSupport = 11,
  kTsUnreadable = 12,
  kTsNoAudio = 14,
  kTsInaccurate = 15,
  kTsDefaultName = 36,
  kTsTypeAName = 37,
};

// What the disc check found on the worker, read on the interface thread when it has ended.
struct TDiscCheckResult {
  bool tocRead = true;
  TAudioCheck audio = TAudioCheck::NoAudio;
  int failedStep = 0;  // the Ts item of the step that threw
  std::string failure;
};

std::string Text(const QString& s) { return s.toStdString(); }

}  // namespace

void TFm_Main::PG3_NextClick() {
  if (FJobCheckRunning) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FEngine->StopMonitor();
  JobCheck();
  QApplication::restoreOverrideCursor();
}

void TFm_Main::SetJobFileText(const QString& text) {
  PgCDDrive->ui.PG3_QstFile->setText(text);
  JobFileName = text;
  SaveText(FPH, PgCDDrive->ui.PG3_QstFile);
}

void TFm_Main::JobCheck() {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  const auto stay = [this] {
    ui.Bt_Next->setEnabled(FDiscInfo.DiscPresent);
    StartDiscMonitor();
  };
  const auto say = [this](const QString& text, platform::PromptIcon icon) {
    Prompt().Ask(Text(text), Text(windowTitle()), icon, platform::PromptButtons::Ok);
  };

  // Sub-channel extraction only when every kind of track on the disc has a method that returns it.
  if (!page.PG3_ExtractSub->isChecked()) {
    FEngine->SetExtractSubchannels(false);
  } else if (!FEngine->SubchannelAvailable()) {
    page.PG3_ExtractSub->setChecked(false);
    SaveChecked(FPH, page.PG3_ExtractSub);
    FEngine->SetExtractSubchannels(false);
  }

  // The job's name: relative names lie in the default folder; a folder alone gets a free
  // numbered name in it.
  const std::filesystem::path base = JobFolder();
  const std::filesystem::path typed = JobFileName.trimmed().toStdString();
  const bool nameGiven = !typed.empty() && !JobFileName.trimmed().endsWith(QLatin1Char('/'));
  TJobFiles files;
  try {
    if (nameGiven) {
      files = NameJobFiles(typed, base);
    } else {
      const std::filesystem::path folder = typed.empty() ? base : typed.is_absolute() ? typed : base / typed;
      const auto free = FindFreeName(folder / kFreeNamePattern);
      if (!free) {
        say(Ts().TextAt(kTsTypeAName), platform::PromptIcon::Warning);
        stay();
        return;
      }
      files = NameJobFiles(*free);
      say(QString::fromStdString(FormatText(Text(Ts().TextAt(kTsDefaultName)), {files.toc.string()})),
          platform::PromptIcon::Information);
    }
  } catch (const TJobError& e) {
    say(QString::fromStdString(e.what()), platform::PromptIcon::Warning);
    stay();
    return;
  }
  SetJobFileText(QString::fromStdString(files.toc.string()));
  if (const auto problem = JobFilesProblem(files)) {
    say(QString::fromStdString(*problem), platform::PromptIcon::Warning);
    stay();
    return;
  }
  JobCheckDisc(files);
}

void TFm_Main::JobCheckDisc(const TJobFiles& files) {
  if (!FEngine) {
    Prompt().Ask(Text(Ts().TextAt(kTsNoEngine)), Text(windowTitle()), platform::PromptIcon::Error,
                 platform::PromptButtons::Ok);
    EndProgram(1);
    return;
  }
  // The reads may block on a slow or stuck drive: they run off this thread.
  auto result = std::make_shared<TDiscCheckResult>();
  TCdDrive* engine = FEngine.get();
  const auto work = [engine, result] {
    try {
      result->tocRead = engine->HasToc() || engine->ReadToc();
    } catch (const std::exception& e) {
      result->failedStep = kTsReadTocStep;
      result->failure = e.what();
      return;
    }
    if (!result->tocRead) return;
    try {
      result->audio = ProbeAudio(*engine);
    } catch (const std::exception& e) {
      result->failedStep = kTsAudioStep;
      result->failure = e.what();
    }
  };
  FJobCheckRunning = true;
  const bool started = RunDeviceWork(work, [this, files, result](std::exception_ptr failure) {
    FJobCheckRunning = false;
    const auto say = [this](const QString& text, platform::PromptIcon icon) {
      Prompt().Ask(Text(text), Text(windowTitle()), icon, platform::PromptButtons::Ok);
    };
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        result->failedStep = kTsReadTocStep;
        result->failure = e.what();
      } catch (...) {
        result->failedStep = kTsReadTocStep;
        result->failure = "an unknown exception";
      }
    }
    if (result->failedStep != 0) {
      // A fault inside the drive layer leaves the engine in no state to go on.
      const QString text = Ts().TextAt(result->failedStep) + QLatin1Char(' ') +
                           QString::fromStdString(FormatText(Text(Ts().TextAt(kTsException)), {result->failure})) +
                           QLatin1Char('\n') + Ts().TextAt(kTsSupport);
      say(text, platform::PromptIcon::Error);
      EndProgram(1);
      return;
    }
    if (!result->tocRead) {
      say(Ts().TextAt(kTsUnreadable), platform::PromptIcon::Error);
      ui.Bt_Next->setEnabled(FDiscInfo.DiscPresent);
      StartDiscMonitor();
      return;
    }
    if (result->audio == TAudioCheck::CannotExtract) say(Ts().TextAt(kTsNoAudio), platform::PromptIcon::Warning);
    if (result->audio == TAudioCheck::Inaccurate) say(Ts().TextAt(kTsInaccurate), platform::PromptIcon::Warning);
    JobCheckRoom(files);
  });
  if (!started) FJobCheckRunning = false;
}

void TFm_Main::JobCheckRoom(const TJobFiles& files) {
  const std::int64_t shortfall = JobRoomShortfall(files, FEngine->Toc(), FEngine->ExtractSub(), JobFreeSpace);
  if (shortfall > 0) {
    const QString text =
        Ts().TextAt(kTsNoRoom) + QLatin1Char('\n') +
        QString::fromStdString(FormatText(Text(Ts().TextAt(kTsNeedMore)), {FormatByteSize(shortfall)}));
    Prompt().Ask(Text(text), Text(windowTitle()), platform::PromptIcon::Warning, platform::PromptButtons::Ok);
    ui.Bt_Next->setEnabled(FDiscInfo.DiscPresent);
    StartDiscMonitor();
    return;
  }
  // Relative names typed later lie where this job lies.
  FPH.WriteString(kLastJobFolderKey, files.toc.parent_path().string());
  if (FileSize64(files.image) > 0) {
    GoToPage(TPage::OpenJob);
  } else {
    StartSector = 0;
    GoToPage(TPage::CDCopy);
  }
}

}  // namespace ferrolite
