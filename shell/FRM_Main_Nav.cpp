#include <QApplication>

#include "aspi/WnASPI32.h"
#include "lang/ComponentProps.h"
#include "shell/AboutBox.h"
#include "shell/FRM_Main.h"
#include "shell/Frm_AspiPb.h"
#include "shell/PG_OpenJob.h"

namespace ferrolite {
namespace {

// What Back and Next allow as a page is shown; the pages' own show handlers may change them later
// (page 1 enables Next once a disc is ready).
struct TButtonsOnShow {
  bool Back;
  bool Next;
};

constexpr TButtonsOnShow kButtonsOnShow[kPageCount] = {
    {false, true},   // PG_First
    {true, false},   // PG_CDDrive: Next waits for a disc
    {true, true},    // PG_OpenJob
    {true, false},   // PG_CDCopy: the run ends on page 4 or 5
    {false, true},   // PG_CDSuccess: Next returns to page 0
    {false, false},  // PG_CDFail: left only with Quit
    {true, false},   // PC_UnlockCD
    {true, true},    // PG_ChooseLang
    {true, true},    // PG_Update
};

// Clears a flag on every way out of a handler, errors included.
class TBusyScope {
 public:
  explicit TBusyScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TBusyScope() { FFlag = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

void TFm_Main::GoToPage(TPage page) {
  ui.PC_Main->setCurrentIndex(static_cast<int>(page));
  // A page's show handler runs when the page becomes visible: for the first page, when the
  // window is shown (its settings holder is active only from then).
  if (FShown) PageShown(page);
}

void TFm_Main::PageShown(TPage page) {
  const TButtonsOnShow& buttons = kButtonsOnShow[static_cast<int>(page)];
  ui.Bt_Back->setEnabled(buttons.Back);
  ui.Bt_Next->setEnabled(buttons.Next);
  const auto handlers = FShowHandlers.find(page);
  if (handlers == FShowHandlers.end()) return;
  for (const auto& handler : handlers->second) handler();
}

// A page may have several show handlers (one per concern of the page), run in registration order.
void TFm_Main::OnPageShow(TPage page, std::function<void()> handler) {
  FShowHandlers[page].push_back(std::move(handler));
}

void TFm_Main::Bt_NextClick() {
  // A click that arrives while a box of this handler is open is ignored.
  if (FNextBusy) return;
  const TBusyScope busy(FNextBusy);
  switch (CurrentPage()) {
    case TPage::First:
      NextFromFirst();
      break;
    case TPage::OpenJob: {
      const QObject* position = PgOpenJob->findChild<QObject*>(QStringLiteral("PG2_StPosition"));
      const std::int32_t start = position != nullptr ? ReadIntProp(position, TProp::Position).value_or(0) : 0;
      if (const QString refusal = ResumeRefusal(start); !refusal.isEmpty()) {
        FPrompt.Ask(refusal.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Warning,
                    platform::PromptButtons::Ok);
        break;
      }
      StartSector = start;
      GoToPage(TPage::CDCopy);
      break;
    }
    case TPage::CDSuccess:
      GoToPage(TPage::First);
      break;
    case TPage::ChooseLang:
    case TPage::Update:
      ResetChoice();
      GoToPage(TPage::First);
      break;
    case TPage::CDDrive:  // the job check
      PG3_NextClick();
      break;
    case TPage::CDCopy:
    case TPage::CDFail:
    case TPage::UnlockCD:
      break;
  }
}

void TFm_Main::NextFromFirst() {
  if (!AspiAvailable()) {
    if (FAspiPb != nullptr) {
      const AspiService* service = Aspi();
      FAspiPb->SetSkipped(service != nullptr ? service->Skipped() : std::vector<SkippedUnit>{});
      FAspiPb->exec();
    }
    EndProgram(1);
    return;
  }
  static constexpr TPage kChoicePages[] = {TPage::CDDrive, TPage::UnlockCD, TPage::ChooseLang, TPage::Update};
  const int choice = ReadIntProp(findChild<QObject*>(QStringLiteral("PG1_RGChoice")), TProp::ItemIndex).value_or(-1);
  if (choice >= 0 && choice < static_cast<int>(std::size(kChoicePages))) GoToPage(kChoicePages[choice]);
}

void TFm_Main::Bt_BackClick() {
  switch (CurrentPage()) {
    case TPage::CDDrive:
      FEngine->StopMonitor();
      GoToPage(TPage::First);
      break;
    case TPage::OpenJob:
    case TPage::CDCopy:
      ui.Bt_Back->setEnabled(false);
      GoToPage(TPage::CDDrive);
      ui.Bt_Next->setEnabled(true);
      break;
    case TPage::UnlockCD:
    case TPage::ChooseLang:
    case TPage::Update:
      GoToPage(TPage::First);
      break;
    case TPage::First:
    case TPage::CDSuccess:
    case TPage::CDFail:
      break;
  }
}

void TFm_Main::Bt_QuitClick() {
  if (CopyRunning()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FEngine->StopMonitor();
  QApplication::restoreOverrideCursor();
  EndProgram(0);
}

void TFm_Main::Bt_AboutClick() {
  if (FAbout == nullptr) return;
  FAbout->show();
  FAbout->raise();
  FAbout->activateWindow();
}

void TFm_Main::EndProgram(int exitCode) {
  // Closing the main window ends the application's loop; the program returns ExitCode().
  FExitCode = exitCode;
  close();
}

}  // namespace ferrolite
