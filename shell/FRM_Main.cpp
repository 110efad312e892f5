#include "shell/FRM_Main.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <stdexcept>
#include <utility>

#include "FerroliteVersion.h"
#include "aspi/WnASPI32.h"
#include "shell/AboutBox.h"
#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Freezed.h"
#include "shell/Frm_AspiPb.h"
#include "shell/MainTables.h"
#include "shell/PC_UnlockCD.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"
#include "shell/PG_CDFail.h"
#include "shell/PG_CDSuccess.h"
#include "shell/PG_ChooseLang.h"
#include "shell/PG_First.h"
#include "shell/PG_OpenJob.h"
#include "shell/PG_Update.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr const char* kFormsBaseKey = "Software\\QAR\\Ferrolite";
constexpr const char* kFormsSubKey = "forms";
constexpr const char* kRegenerateSwitch = "/CO";

}  // namespace

TFm_Main::TFm_Main(TMainOptions options, QWidget* parent)
    : QWidget(parent), FOptions(std::move(options)), FPrompt(FOptions.Platform.GetClock(), this) {
  ui.setupUi(this);
  // A fixed wizard: the pages are laid out for this size.
  setFixedSize(size());
  FCaptionTemplate = windowTitle();
  FPlatform = FOptions.Platform;
  FPlatform.prompt = &FPrompt;
  FPlatform.beeper = &FBeeper;

  FTs = CreateTs(this);
  FTsCd = CreateTsCd(this);
  FLangues = new TLangList(this);
  FLangues->setObjectName(QStringLiteral("Langues"));
  FLangues->BaseRecord.Roots = [this] { return TranslationRoots(); };
  FLangues->Current.Roots = [this] { return TranslationRoots(); };
  // However a language gets chosen, the byte-size units follow it. (The caption is formatted by
  // the window's own language choice: a tool reading the windows' texts wants its "%s".)
  FLangues->OnChange = [this](QObject*) { ApplyByteSizeSuffixes(*FTsCd); };
  FLangues->OnError = [this](const QString& text) {
    FPrompt.Ask(text.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Error,
                platform::PromptButtons::Ok);
  };
  FPump = new TMsgPump(this);
  FDeviceWork = std::make_unique<TDeviceWork>(FPlatform.GetClock());
  FPH.SetBaseKey(kFormsBaseKey);
  FPH.SetSubKey(kFormsSubKey);

  CreatePages();
  connect(ui.Bt_Next, &QPushButton::clicked, this, &TFm_Main::Bt_NextClick);
  connect(ui.Bt_Back, &QPushButton::clicked, this, &TFm_Main::Bt_BackClick);
  connect(ui.Bt_Quit, &QPushButton::clicked, this, &TFm_Main::Bt_QuitClick);
  connect(ui.Bt_About, &QPushButton::clicked, this, &TFm_Main::Bt_AboutClick);
  // Escape is the copy page's Cancel and nothing elsewhere (the window is not a dialog).
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (CurrentPage() != TPage::CDCopy) return;
    auto* cancel = PgCDCopy->findChild<QAbstractButton*>(QStringLiteral("PG4_BtCancel"));
    if (cancel != nullptr && cancel->isEnabled()) cancel->click();
  });
  FormCreate();
}

TFm_Main::~TFm_Main() {
  // Device work uses the engine: it ends first. The engine ends its workers before its members
  // go; the service goes after the engine.
  FDeviceWork.reset();
  FEngine.reset();
  UnloadAspi();
}

void TFm_Main::CreatePages() {
  PgFirst = new TPG_First(ui.PC_Main);
  PgCDDrive = new TPG_CDDrive(ui.PC_Main);
  PgOpenJob = new TPG_OpenJob(ui.PC_Main);
  PgCDCopy = new TPG_CDCopy(ui.PC_Main);
  PgCDSuccess = new TPG_CDSuccess(ui.PC_Main);
  PgCDFail = new TPG_CDFail(ui.PC_Main);
  PgUnlockCD = new TPC_UnlockCD(ui.PC_Main);
  PgChooseLang = new TPG_ChooseLang(ui.PC_Main);
  PgUpdate = new TPG_Update(ui.PC_Main);
  // Stack order is the page index.
  for (QWidget* page : std::initializer_list<QWidget*>{PgFirst, PgCDDrive, PgOpenJob, PgCDCopy, PgCDSuccess, PgCDFail,
                                                       PgUnlockCD, PgChooseLang, PgUpdate})
    ui.PC_Main->addWidget(page);
  ConnectFirstPage();
  ConnectDrivePages();
  ConnectCopyPages();
  ConnectInfoPage();
  ConnectLanguagePage();
  ConnectOptionsNetPage();
  ConnectSoundControls();
}

void TFm_Main::FormCreate() {
  ConfigureAspi(FOptions.MakeAspiSetup(FPlatform));
  LoadAspi();  // a missing service is told when page 0 is left
  GoToPage(TPage::First);
  AspiConnection* aspi = LoadedAspi();
  if (aspi == nullptr) {
    UnloadAspi();
    throw std::runtime_error("the pass-through service could not be loaded");
  }
  try {
    FEngine = std::make_unique<TCdDrive>(*aspi, FPlatform);
  } catch (...) {
    UnloadAspi();
    throw;
  }
  HookEngine();
  FPH.SetActive(true);
  if (QObject* playSound = findChild<QObject*>(QStringLiteral("PG9_PlaySound"))) LoadChecked(FPH, playSound, false);
  if (QObject* editSound = findChild<QObject*>(QStringLiteral("PG9_EditSound"))) LoadText(FPH, editSound, QString());
  StartupVersionCheck();
}

void TFm_Main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  FormShow();
}

void TFm_Main::FormShow() {
  FLangues->RenameLegacyFiles = true;
  if (!FOptions.Arguments.isEmpty() && FOptions.Arguments.front().toUpper() == QLatin1String(kRegenerateSwitch)) {
    FLangues->SetBaseVersion(static_cast<std::uint32_t>(TextToVersion(kProgramVersion)));
    FLangues->SetBaseIme(QString());
    FLangues->SetBaseFontName(font().family());
    FLangues->SetBaseCharset(1);
    FLangues->ExportBaseTexts();
    FLangues->ScanLanguages();
    FLangues->ExportLanguageList();
  } else {
    FLangues->ScanLanguages();
  }
  SelectStartLanguage();
  ApplyByteSizeSuffixes(*FTsCd);
  SetCaption();
  FPH.SetActive(true);
  PageShown(CurrentPage());
  RunDueVersionCheck();
}

void TFm_Main::closeEvent(QCloseEvent* event) {
  // The close box does what Quit would: nothing while a copy runs; nor while device work runs,
  // which ends by itself (a stuck drive shows the freeze window).
  if (CopyRunning() || DeviceWorkRunning()) {
    event->ignore();
    return;
  }
  FEngine->StopMonitor();
  event->accept();
}

bool TFm_Main::CopyRunning() const { return FEngine && FEngine->Copying(); }

void TFm_Main::AttachDialogs(TFRM_Freezed* freezed, TFrm_AspiPb* aspiPb, TAboutBox* about) {
  FFreezed = freezed;
  FAspiPb = aspiPb;
  FAbout = about;
  for (QObject* dialog : std::initializer_list<QObject*>{freezed, aspiPb, about}) AddTranslationRoot(dialog);
}

TPage TFm_Main::CurrentPage() const { return static_cast<TPage>(ui.PC_Main->currentIndex()); }

}  // namespace ferrolite
