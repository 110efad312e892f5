// ferrolite-screenshots OUTDIR: every page of the main window and every dialog, in English and in
// French, as PNG files (OUTDIR/en/Fm_Main-0-PG_First.png, OUTDIR/fr/LegalNag.png, ...), then the
// pages of a dump of the demo disc as a user goes through them (Fm_Main-3-PG_CDCopy-running.png,
// ...-filled.png). The windows are the program's own, on the offscreen platform, translated through
// the window's language list; the settings, language folders and files of the user are left alone.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/forms/WizardForms.h"
#include "emu/VirtualDriveFiles.h"
#include "lang/Lang_Obj.h"
#include "platform/Prompt.h"
#include "shell/F_NetUpd.h"
#include "shell/F_NetWait.h"
#include "shell/NetPinger.h"
#include "shell/PC_UnlockCD.h"
#include "shell/PG_CDCopy.h"
#include "shell/Pinger.h"
#include "shell/U_PlaySoundDlg.h"

namespace {

using namespace ferrolite;

struct Language {
  const char* Folder;
  std::int32_t Code;
};

constexpr Language kLanguages[] = {{"en", 0x0409}, {"fr", 0x040C}};

// A slow stretch in the demo disc's data track, before its damaged sectors: the run stays on it
// longer than the statistics take to show everything (from their seventh tick, a second apart),
// and a run resumed after it still meets the damage, so the success page has bad sectors to count.
constexpr std::int32_t kSlowFirst = 100;
constexpr std::int32_t kSlowLast = 399;
constexpr platform::Millis kSlowSectorTime{30};
constexpr std::int32_t kFullStatisticsTick = 7;

// The demo disc answering at once but for the slow stretch.
emu::VirtualDriveConfig ShotDrive() {
  emu::VirtualDriveConfig drive = emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt);
  drive.timing.instant = true;
  drive.spinUpDelay = platform::Millis{0};
  emu::SectorFault slow;
  slow.kind = emu::SectorFaultKind::Slow;
  slow.first = kSlowFirst;
  slow.last = kSlowLast;
  slow.delay = kSlowSectorTime;
  drive.faults.sectors.push_back(slow);
  return drive;
}

// While it lives, a message box (which would wait for an answer nobody gives) is closed and makes
// the renderer fail with its text instead of hanging.
class UnexpectedBoxes {
 public:
  UnexpectedBoxes() {
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      const auto* box = qobject_cast<QMessageBox*>(modal);
      FText = box != nullptr ? box->text().toStdString() : modal->objectName().toStdString();
      modal->close();
    });
    FTimer.start();
  }
  void ThrowIfAny() const {
    if (FText) throw std::runtime_error("the window asked: " + *FText);
  }

 private:
  QTimer FTimer;
  std::optional<std::string> FText;
};

void Settle() {
  // Two rounds: a show posts layout requests that post paints of their own.
  QApplication::processEvents();
  QApplication::processEvents();
}

void Save(QWidget& widget, const QDir& folder, const QString& name) {
  Settle();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (!widget.grab().save(path, "PNG")) throw std::runtime_error(path.toStdString() + ": cannot be written");
  std::cout << path.toStdString() << '\n';
}

// The picture name of a page: Fm_Main-3-PG_CDCopy, with "-state" when a state is given.
QString PageName(TFm_Main& main, TPage page, const QString& state = {}) {
  const int index = static_cast<int>(page);
  QString name =
      QStringLiteral("%1-%2-%3").arg(main.objectName()).arg(index).arg(main.ui.PC_Main->widget(index)->objectName());
  if (!state.isEmpty()) name += QLatin1Char('-') + state;
  return name;
}

void ShootPages(TFm_Main& main, const QDir& folder) {
  QStackedWidget& stack = *main.ui.PC_Main;
  for (int i = 0; i < stack.count(); ++i) {
    main.GoToPage(static_cast<TPage>(i));
    Save(main, folder, PageName(main, static_cast<TPage>(i)));
  }
  main.GoToPage(TPage::First);
}

// Runs the event loop until `done`; a window that never gets there ends the renderer instead.
void WaitUntil(const std::function<bool()>& done, const std::string& what, const UnexpectedBoxes& boxes) {
  bool late = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
  deadline.start(std::chrono::minutes(1));
  // Wakes the loop to look again when nothing else happens.
  QTimer poll;
  poll.start(std::chrono::milliseconds(20));
  while (!done()) {
    boxes.ThrowIfAny();
    if (late) throw std::runtime_error(what + " within a minute");
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  boxes.ThrowIfAny();
}

void WaitForDeviceWork(TFm_Main& main, const UnexpectedBoxes& boxes) {
  WaitUntil([&main] { return !main.DeviceWorkRunning(); }, "the demo drive did not answer", boxes);
}

// Until the window shows `page` with no device work left.
void WaitForPage(TFm_Main& main, TPage page, const UnexpectedBoxes& boxes) {
  WaitUntil([&main, page] { return main.CurrentPage() == page && !main.DeviceWorkRunning(); },
            "the window did not reach " + PageName(main, page).toStdString(), boxes);
}

// Page 6 after Read the CD TOC on the demo disc: the drive's abilities, the listing and the size.
void ShootInfoPage(TFm_Main& main, const QDir& folder) {
  const UnexpectedBoxes boxes;
  main.GoToPage(TPage::UnlockCD);
  Ui::PC_UnlockCD& page = main.PgUnlockCD->ui;
  page.PG7_CbUnloadCD->setCurrentIndex(0);
  WaitForDeviceWork(main, boxes);
  page.PG7_BtReadToc->click();
  WaitForDeviceWork(main, boxes);
  Save(main, folder, PageName(main, TPage::UnlockCD, QStringLiteral("filled")));
  main.GoToPage(TPage::First);
}

// A dump of the demo disc into `jobs` as a user goes through it: page 1 with the disc found, Next
// and Read, the run on its slow stretch, Cancel and the failure, page 1 again and Next to the
// resume proposal, then the resumed run to its success. The folder is emptied first: page 1 keeps
// the last job's folder, and a whole image there would lead to the resume page at once.
void ShootDump(TFm_Main& main, const QDir& folder, const QString& jobs) {
  const UnexpectedBoxes boxes;
  if (!QDir(jobs).removeRecursively()) throw std::runtime_error(jobs.toStdString() + ": cannot be emptied");
  main.PH().WriteString(TFm_Main::kLastJobFolderKey, jobs.toStdString());
  const Ui::PG_CDCopy& copy = main.PgCDCopy->ui;
  const auto pageOneNext = [&] {
    main.GoToPage(TPage::CDDrive);
    WaitUntil([&main] { return main.ui.Bt_Next->isEnabled(); }, "the disc monitor did not report the demo disc", boxes);
  };

  pageOneNext();
  Save(main, folder, PageName(main, TPage::CDDrive, QStringLiteral("filled")));
  main.ui.Bt_Next->click();
  WaitForPage(main, TPage::CDCopy, boxes);
  copy.Pg4_BtRead->click();
  // The run's thread may not be under way yet when Read returns: the page tells when it has ended.
  WaitUntil([&main] { return main.CurrentPage() != TPage::CDCopy || main.StatsTicks >= kFullStatisticsTick; },
            "the run did not show its statistics", boxes);
  if (main.CurrentPage() != TPage::CDCopy || !main.CopyRunning())
    throw std::runtime_error("the run ended before it could be shown running: " + main.StatusLine.toStdString());
  Save(main, folder, PageName(main, TPage::CDCopy, QStringLiteral("running")));
  copy.PG4_BtCancel->click();
  WaitForPage(main, TPage::CDFail, boxes);
  Save(main, folder, PageName(main, TPage::CDFail, QStringLiteral("filled")));

  pageOneNext();
  main.ui.Bt_Next->click();
  WaitForPage(main, TPage::OpenJob, boxes);
  Save(main, folder, PageName(main, TPage::OpenJob, QStringLiteral("filled")));
  main.ui.Bt_Next->click();
  WaitForPage(main, TPage::CDCopy, boxes);
  copy.Pg4_BtRead->click();
  WaitForPage(main, TPage::CDSuccess, boxes);
  Save(main, folder, PageName(main, TPage::CDSuccess, QStringLiteral("filled")));
  main.GoToPage(TPage::First);
}

// The sound dialog in a folder of a few sound files, one of them selected for the preview.
void ShootSoundDialog(TFm_Main& main, const QDir& folder) {
  const QTemporaryDir sounds;
  if (!sounds.isValid()) throw std::runtime_error("no temporary folder for the sound dialog");
  for (const char* name : {"chime.wav", "fanfare.mp3", "gong.wav"}) {
    QFile file(QDir(sounds.path()).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly))
      throw std::runtime_error(file.fileName().toStdString() + ": cannot be written");
  }
  const std::unique_ptr<TOpenSoundDialog> dialog = main.NewSoundDialog();
  dialog->setDirectory(sounds.path());
  dialog->selectFile(QStringLiteral("chime.wav"));
  dialog->show();
  // The folder is listed by a thread of the dialog's file model: give it time to fill the list.
  QElapsedTimer listed;
  listed.start();
  while (listed.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  Save(*dialog, folder, dialog->objectName());
  dialog->hide();
}

void ShootDialogs(forms::WizardForms& windows, const QDir& folder) {
  // A unit left out with a reason, as the machine without access to its drive reports it.
  windows.AspiPb().SetSkipped({{"/dev/sg1", "permission denied (group cdrom may open it)"}});
  for (QDialog* dialog : windows.Dialogs()) {
    if (dialog == &windows.Freezed()) {
      windows.Freezed().ShowFrozen(true);
    } else {
      dialog->show();
    }
    Save(*dialog, folder, dialog->objectName());
    if (dialog == &windows.Freezed()) {
      windows.Freezed().ShowFrozen(false);
    } else {
      dialog->hide();
    }
  }
}

// The version check window in its states, fed the answers a server would give (nothing is fetched).
void ShootVersionCheck(TFm_Main& main, const QDir& folder) {
  TPinger& pinger = main.NetPing().Window();
  platform::ScriptedPrompt keepOpen({platform::PromptAnswer::No});  // "newer version": not now
  pinger.Prompt = &keepOpen;
  pinger.CurrentVersion = QStringLiteral("0.1.0.0");
  pinger.ResetForCheck();
  pinger.show();
  pinger.OnStateChange(THttpState::WaitingBody);
  Save(pinger, folder, QStringLiteral("Pinger-checking"));
  struct Answer {
    const char* Name;
    bool Ok;
    const char* Body;
  };
  for (const Answer& answer : {Answer{"newer", true, "0.2.0.0 - 2027/01/15"},
                               Answer{"uptodate", true, "0.1.0.0 - 2026/12/01"}, Answer{"notfound", false, ""}}) {
    pinger.ResetForCheck();
    TFetchResult result;
    result.Ok = answer.Ok;
    result.Body = answer.Body;
    pinger.OnRequestDone(result);
    Save(pinger, folder, QStringLiteral("Pinger-%1").arg(QLatin1String(answer.Name)));
  }
  pinger.Closer().stop();
  pinger.hide();
  pinger.Prompt = nullptr;
}

// The language-update dialog with a list as a server offers it, and its wait panel.
void ShootLanguageUpdate(TFm_Main& main, const QDir& folder) {
  TFrm_NetUpdate& dialog = main.NetUpdate();
  main.Langues().ScanLanguages();
  main.Langues().Updates.LoadAvailableList(QStringLiteral("040C 00010000 \n0407 00010000 \n0410 00010000 \n"));
  main.Langues().Updates.SetItemIndex(-1);
  dialog.show();
  Save(dialog, folder, dialog.objectName());
  dialog.Wait().Begin(main.Langues().Items().value(TFrm_NetUpdate::PleaseWait), nullptr);
  Save(dialog.Wait(), folder, dialog.Wait().objectName());
  dialog.Wait().End();
  dialog.hide();
}

QDir LanguageFolder(const QString& out, TFm_Main& main, const Language& language) {
  if (!main.Langues().SelectLanguage(language.Code))
    throw std::runtime_error("language " + std::string(language.Folder) + " is not installed beside the program");
  const QDir folder(QDir(out).filePath(QString::fromLatin1(language.Folder)));
  if (!QDir().mkpath(folder.path())) throw std::runtime_error(folder.path().toStdString() + ": cannot be created");
  return folder;
}

int Run(const QString& out) {
  const forms::ScratchUserFolders scratch;
  // A short folder name, as a user's own folder would be: the job's file name fits its box.
  const QTemporaryDir jobs(QDir::temp().filePath(QStringLiteral("fl-XXXXXX")));
  if (!jobs.isValid()) throw std::runtime_error("no temporary folder: " + jobs.errorString().toStdString());
  forms::WizardForms windows({ShotDrive()});
  TFm_Main& main = windows.Main();
  main.show();  // scans the installed languages
  Settle();
  // Every language's empty pages first: a dump leaves its results on the pages it went through.
  for (const Language& language : kLanguages) {
    const QDir folder = LanguageFolder(out, main, language);
    ShootPages(main, folder);
    ShootInfoPage(main, folder);
    ShootDialogs(windows, folder);
    ShootVersionCheck(main, folder);
    ShootLanguageUpdate(main, folder);
    ShootSoundDialog(main, folder);
  }
  for (const Language& language : kLanguages) {
    const QDir folder = LanguageFolder(out, main, language);
    ShootDump(main, folder, QDir(jobs.path()).filePath(QStringLiteral("jobs")));
  }
  main.hide();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "Usage: ferrolite-screenshots OUTDIR\n";
    return 2;
  }
  try {
    return Run(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::cerr << "ferrolite-screenshots: " << e.what() << '\n';
    return 1;
  }
}
