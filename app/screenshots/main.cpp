// ferrolite-screenshots OUTDIR: every page of the main window and every dialog, in English and in
// French, as PNG files (OUTDIR/en/Fm_Main-0-PG_First.png, OUTDIR/fr/LegalNag.png, ...). The windows
// are the program's own, on the offscreen platform, translated through the window's language list;
// the settings and language folders of the user are left alone.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/forms/WizardForms.h"
#include "shell/PC_UnlockCD.h"
#include "shell/U_PlaySoundDlg.h"

namespace {

using namespace ferrolite;

struct Language {
  const char* Folder;
  std::int32_t Code;
};

constexpr Language kLanguages[] = {{"en", 0x0409}, {"fr", 0x040C}};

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

void ShootPages(TFm_Main& main, const QDir& folder) {
  QStackedWidget& stack = *main.ui.PC_Main;
  for (int i = 0; i < stack.count(); ++i) {
    main.GoToPage(static_cast<TPage>(i));
    Save(main, folder, QStringLiteral("%1-%2-%3").arg(main.objectName()).arg(i).arg(stack.widget(i)->objectName()));
  }
  main.GoToPage(TPage::First);
}

// Until the window's device work has ended; a drive that never answers ends the renderer instead.
void WaitForDeviceWork(TFm_Main& main) {
  bool late = false;
  QTimer::singleShot(std::chrono::minutes(1), &main, [&late] { late = true; });
  while (main.DeviceWorkRunning() && !late) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (late) throw std::runtime_error("the demo drive did not answer within a minute");
}

// Page 6 after Read the CD TOC on the demo disc: the drive's abilities, the listing and the size.
void ShootInfoPage(TFm_Main& main, const QDir& folder) {
  main.GoToPage(TPage::UnlockCD);
  Ui::PC_UnlockCD& page = main.PgUnlockCD->ui;
  page.PG7_CbUnloadCD->setCurrentIndex(0);
  WaitForDeviceWork(main);
  page.PG7_BtReadToc->click();
  WaitForDeviceWork(main);
  Save(main, folder, QStringLiteral("%1-6-%2-filled").arg(main.objectName(), main.PgUnlockCD->objectName()));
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

int Run(const QString& out) {
  const forms::ScratchUserFolders scratch;
  forms::WizardForms windows;
  TFm_Main& main = windows.Main();
  main.show();  // scans the installed languages
  Settle();
  for (const Language& language : kLanguages) {
    if (!main.Langues().SelectLanguage(language.Code))
      throw std::runtime_error("language " + std::string(language.Folder) + " is not installed beside the program");
    const QDir folder(QDir(out).filePath(QString::fromLatin1(language.Folder)));
    if (!QDir().mkpath(folder.path())) throw std::runtime_error(folder.path().toStdString() + ": cannot be created");
    ShootPages(main, folder);
    ShootInfoPage(main, folder);
    ShootDialogs(windows, folder);
    ShootSoundDialog(main, folder);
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
