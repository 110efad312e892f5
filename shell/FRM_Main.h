#pragma once
// The wizard window: owns the disc engine, the message tables, the settings holders and the
// language list; carries the engine's notifications to the interface thread (the pump) and moves
// between its nine pages with Next and Back. A page's own behaviour lives in its page class; what
// needs the window's state lives here, one source file per concern (FRM_Main_*.cpp).
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "aspi/AspiConnection.h"
#include "engine/CdDrive.h"
#include "engine/DumpJob.h"
#include "lang/Lang_Obj.h"
#include "platform/C_ParamHolder.h"
#include "platform/Platform.h"
#include "shell/DeviceWork.h"
#include "shell/MsgPump.h"
#include "shell/NetFetch.h"
#include "shell/QtPrompt.h"
#include "shell/TextStorage.h"
#include "ui_FRM_Main.h"

class QCheckBox;

namespace ferrolite {

class TAboutBox;
class TFRM_Freezed;
class TFrm_NetUpdate;
class TNet_Pinger;
class TFrm_AspiPb;
class TPC_UnlockCD;
class TPG_CDCopy;
class TPG_CDDrive;
class TPG_CDFail;
class TPG_CDSuccess;
class TPG_ChooseLang;
class TPG_First;
class TPG_OpenJob;
class TPG_Update;
// Page 8's sound controls.
class TOpenSoundDialog;
class TSoundOutput;
class TSoundPlayer;

// Page indexes of the page stack.
enum class TPage : int { First, CDDrive, OpenJob, CDCopy, CDSuccess, CDFail, UnlockCD, ChooseLang, Update };
inline constexpr int kPageCount = 9;

struct TMainOptions {
  // Clock and process exit of the engine; the window adds its own prompt and beeper.
  platform::Platform Platform;
  // The host adapters the service loads (the program's composition root decides).
  std::function<AspiSetup(const platform::Platform&)> MakeAspiSetup;
  // The program's arguments after its name; the first may be "/CO".
  QStringList Arguments;
  // The version check decides at creation whether a check is due and runs it once the window is
  // shown. Off unless the program asks: tools and tests that build the window stay offline.
  bool VersionCheckAtStart = false;
};

class TFm_Main final : public QWidget {
  Q_OBJECT

 public:
  // Loads the pass-through service and creates the engine; throws when the engine cannot be
  // created (the program then ends with exit code 1).
  explicit TFm_Main(TMainOptions options, QWidget* parent = nullptr);
  // Stops the workers, destroys the engine, then unloads the service.
  ~TFm_Main() override;
  TFm_Main(const TFm_Main&) = delete;
  TFm_Main& operator=(const TFm_Main&) = delete;

  // The dialogs the application created after the window (any may be null in tests).
  void AttachDialogs(TFRM_Freezed* freezed, TFrm_AspiPb* aspiPb, TAboutBox* about);

  // Another window whose texts the language files carry (the dialogs attach themselves).
  void AddTranslationRoot(QObject* root);

  TPage CurrentPage() const;
  void GoToPage(TPage page);

  TCdDrive& Engine() { return *FEngine; }
  TMsgPump& Pump() { return *FPump; }
  TLangList& Langues() { return *FLangues; }
  TTextStorage& Ts() { return *FTs; }
  TTextStorage& TsCd() { return *FTsCd; }
  TParamHolder& PH() { return FPH; }
  platform::UiPrompt& Prompt() { return FPrompt.Ui(); }

  // The exit code the window ended the program with (0 until then).
  int ExitCode() const { return FExitCode; }
  // True while a copy runs: Quit and the close box do nothing then.
  bool CopyRunning() const;

  // Device work that may block, off the interface thread (FRM_Main_Work.cpp): the monitor is
  // stopped, the wizard's buttons and the page are disabled and the busy cursor shown until it
  // ends; then they are restored and `done` runs here with what the work threw (null when
  // nothing). False, and nothing started, while other device work runs.
  bool RunDeviceWork(std::function<void()> work, std::function<void(std::exception_ptr)> done);
  bool DeviceWorkRunning() const;

  Ui::Fm_Main ui;
  TPG_First* PgFirst = nullptr;
  TPG_CDDrive* PgCDDrive = nullptr;
  TPG_OpenJob* PgOpenJob = nullptr;
  TPG_CDCopy* PgCDCopy = nullptr;
  TPG_CDSuccess* PgCDSuccess = nullptr;
  TPG_CDFail* PgCDFail = nullptr;
  TPC_UnlockCD* PgUnlockCD = nullptr;
  TPG_ChooseLang* PgChooseLang = nullptr;
  TPG_Update* PgUpdate = nullptr;

  // FRM_Main_Drive.cpp: page 1's Next, the job check; the free space it measures (DiskFreeBytes
  // unless a test says otherwise).
  void PG3_NextClick();
  FreeSpaceSource JobFreeSpace;
  // Where the folder of the last job that passed the check is kept.
  static constexpr const char* kLastJobFolderKey = "PG3_JobFolder";

  // --- the wizard's state --------------------------------------------------------------------
  QString JobFileName;
  std::int32_t StartSector = 0;
  std::int64_t ImageSectors = 0;
  std::atomic<std::int32_t> BadSectorCount{0};
  std::atomic<std::int32_t> LastPosition{0};
  std::int32_t StatsTicks = 0;
  QString StatusLine;  // the last status shown (the pump carries each one)

  // FRM_Main_Copy.cpp: plays the chosen sound after a successful run when "Play sound at
  // completion" is ticked (the options page fills it; nothing plays while it is empty).
  std::function<void()> PlayCompletionSound;

  // --- the version check, the language packs over the network and page 8's version-check
  //     controls (FRM_Main_Options_Net.cpp) ------------------------------------------------
  TNet_Pinger& NetPing() { return *FNetPing; }
  TFrm_NetUpdate& NetUpdate() { return *FNetUpdate; }
  // Read at the start of every transfer (tests trust their own server's certificate here).
  TNetOptions& NetOptions() { return FNetOptions; }
  // Opens an address with the desktop's handler: page 8's link and the check window's buttons.
  std::function<bool(const QString&)> OpenAddress;
  // --- end of the network block -----------------------------------------------------------

  // --- page 8's sound controls (FRM_Main_Options_Sound.cpp) ----------------------------------
  // Where the window's sounds play: the desktop's player unless a test puts another in (which
  // must outlive the window).
  void UseSoundOutput(TSoundOutput& output) { FSound = &output; }
  // The sound file dialog with the window's current texts, ready to show.
  std::unique_ptr<TOpenSoundDialog> NewSoundDialog();

 public slots:
  void Bt_NextClick();
  void Bt_BackClick();
  void Bt_QuitClick();
  void Bt_AboutClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // FRM_Main.cpp: creation, show, destruction.
  void FormCreate();
  void FormShow();
  void CreatePages();
  // FRM_Main_Engine.cpp: the engine's events into the pump, and the pump's actions.
  void HookEngine();
  void OnFreezePumped(const TPumpEvent& event);
  void OnImageReadyPumped();
  // FRM_Main_Nav.cpp: the pages' button states on show, then the page's own show handler;
  // leaving page 0; ending the program.
  void PageShown(TPage page);
  void OnPageShow(TPage page, std::function<void()> handler);
  void NextFromFirst();
  void ResetChoice();
  void EndProgram(int exitCode);
  // FRM_Main_First.cpp: page 0's choice.
  void ConnectFirstPage();
  void PG_FirstShow();
  // FRM_Main_Drive.cpp: page 1 (drive, disc summary, job file, options, the job check) and
  // page 2 (resume of a partial image).
  void ConnectDrivePages();
  void PG_CDDriveShow();
  void PG3_CBCDChange(int index);
  void ResetDrivePage();
  void StartDiscMonitor();
  void OnDiscInfoPumped(const TPumpEvent& event);
  void PG3_OptionClick(QCheckBox* box);
  void PG3_BrowseISOClick();
  void SetJobFileText(const QString& text);
  std::filesystem::path JobFolder() const;
  void JobCheck();
  void JobCheckDisc(const TJobFiles& files);
  void JobCheckRoom(const TJobFiles& files);
  void ConnectResumePage();
  void PG_OpenJobShow();
  void PG2_SetPosition(std::int64_t value);
  // Why the job cannot resume at `startSector` (0 starts a new image and always may): the TOC file
  // beside the image must be readable and describe the disc in the drive. Empty when it may.
  QString ResumeRefusal(std::int32_t startSector) const;
  // FRM_Main_Copy.cpp: page 3 (the copy run) and pages 4 and 5 (its result).
  void ConnectCopyPages();
  void PG_CDCopyShow();
  void PG4_RGMethodClick();
  void PG4_VarSpeedClick();
  void PG4_MinSpeedChange(QObject* list);
  void Pg4_BtReadClick();
  void PG4_BtCancelClick();
  void Pg4_TmStatsTimer();
  void HookCopyEvents();
  void SetRunControls(bool running);
  void OnExtractionEndPumped(bool success);
  QString CopyText(int item) const;
  // FRM_Main_Result.cpp: pages 4 and 5, and saving the listing and the TOC file.
  void ConnectResultPages();
  void PG_CDSuccessShow();
  void PG_CDFailShow();
  void PG6_BtSaveTOCClick();
  void PG5_BtSaveQSTocClick();
  // FRM_Main_Info.cpp: page 6 (CD information and tray).
  void ConnectInfoPage();
  void PC_UnlockCDShow();
  void PG7_CbUnloadCDChange(int index);
  void PG7_BtEjectClick();
  void PG7_BtLoadClick();
  void PG7_BtReadTocClick();
  // FRM_Main_Lang.cpp: page 7.
  void ConnectLanguagePage();
  void PG_ChooseLangShow();
  void PG8_LbLangClick(int row);
  // FRM_Main_Lang.cpp: the language of every window and the caption.
  void SelectStartLanguage();
  void ApplyLanguage(std::int32_t code);
  void SetCaption();
  QList<QObject*> TranslationRoots() const;

  TMainOptions FOptions;
  TQtPrompt FPrompt;
  TDesktopBeeper FBeeper;
  platform::Platform FPlatform;
  TParamHolder FPH;
  TTextStorage* FTs = nullptr;
  TTextStorage* FTsCd = nullptr;
  TLangList* FLangues = nullptr;
  TMsgPump* FPump = nullptr;
  std::unique_ptr<TDeviceWork> FDeviceWork;
  std::unique_ptr<TCdDrive> FEngine;
  TFRM_Freezed* FFreezed = nullptr;
  TFrm_AspiPb* FAspiPb = nullptr;
  TAboutBox* FAbout = nullptr;
  std::map<TPage, std::vector<std::function<void()>>> FShowHandlers;
  QList<QObject*> FExtraRoots;
  QString FCaptionTemplate;
  bool FShown = false;
  bool FNextBusy = false;
  int FExitCode = 0;
  // FRM_Main_Drive.cpp
  TDiscReport FDiscInfo;  // the monitor's last report shown on page 1
  bool FJobCheckRunning = false;

  // FRM_Main_Copy.cpp
  QTimer* FStatsTimer = nullptr;
  TTextStorage* FCopyTexts = nullptr;
  bool FVolumeLocked = false;
  bool FCopyHooked = false;
  bool FSpinDownDue = false;  // page 4 follows a successful run: the disc spins down
  bool FRunStarted = false;   // a run started from page 3 has not yet reported its end

  // --- FRM_Main_Options_Net.cpp: the version check, the language packs, page 8's check half ---
  void CreateNetParts();
  void ConnectOptionsNetPage();
  void PG_UpdateShowNet();
  void StartupVersionCheck();
  void RunDueVersionCheck();
  TNetOptions FNetOptions;
  TNet_Pinger* FNetPing = nullptr;
  TFrm_NetUpdate* FNetUpdate = nullptr;
  bool FVersionCheckDue = false;  // found due at creation; runs once the window is shown
  // --- end of the network block ---

  // --- page 8's sound controls (FRM_Main_Options_Sound.cpp) ----------------------------------
  void ConnectSoundControls();
  void PG_UpdateSoundShow();
  void PG9_PlaySoundClick();
  void PG9_EditSoundChange();
  void PG9_BrowseSoundClick();
  void PG9_BtPlaySoundClick();
  TSoundPlayer* FSoundPlayer = nullptr;
  TSoundOutput* FSound = nullptr;
  TTextStorage* FSoundTexts = nullptr;
};

}  // namespace ferrolite
