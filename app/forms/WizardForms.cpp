#include "app/forms/WizardForms.h"

#include <QDir>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "aspi/AspiConnection.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"

namespace ferrolite::forms {
namespace {

constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
constexpr const char* kDataVariable = "XDG_DATA_HOME";

// Virtual drives alone: the tools must give the same windows on every machine, and must not probe
// the user's drives (nor read the user's list of virtual drives).
AspiSetup VirtualDrivesOnly(const platform::Platform& platform, std::vector<emu::VirtualDriveConfig> drives) {
  AspiSetup setup;
  setup.platform = platform;
  setup.makeBackends = [drives = std::move(drives)](const platform::Platform& p) {
    std::vector<std::unique_ptr<HostAdapterBackend>> backends;
    backends.push_back(emu::MakeVirtualHostAdapter(p, drives));
    return backends;
  };
  return setup;
}

void Restore(const char* name, bool had, const QByteArray& value) {
  if (had) {
    qputenv(name, value);
  } else {
    qunsetenv(name);
  }
}

}  // namespace

WizardForms::WizardForms()
    : WizardForms(std::vector<emu::VirtualDriveConfig>{emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt)}) {}

WizardForms::WizardForms(std::vector<emu::VirtualDriveConfig> drives) {
  TMainOptions options;
  options.MakeAspiSetup = [drives = std::move(drives)](const platform::Platform& platform) {
    return VirtualDrivesOnly(platform, drives);
  };
  FMain = std::make_unique<TFm_Main>(std::move(options));
  // The program's order: the dialogs after the main window, owned by it.
  FFreezed = std::make_unique<TFRM_Freezed>(FMain.get());
  FAspiPb = std::make_unique<TFrm_AspiPb>(FMain.get());
  FAbout = std::make_unique<TAboutBox>(FMain.get());
  FMain->AttachDialogs(FFreezed.get(), FAspiPb.get(), FAbout.get());
  // The program translates the notice before the main window exists; here it simply joins the
  // window's roots.
  FLegal = std::make_unique<TLegalNag>();
  FMain->AddTranslationRoot(FLegal.get());
}

WizardForms::~WizardForms() = default;

QList<QDialog*> WizardForms::Dialogs() const { return {FLegal.get(), FAbout.get(), FAspiPb.get(), FFreezed.get()}; }

ScratchUserFolders::ScratchUserFolders()
    : FOldConfig(qgetenv(kConfigVariable)),
      FOldData(qgetenv(kDataVariable)),
      FHadConfig(qEnvironmentVariableIsSet(kConfigVariable)),
      FHadData(qEnvironmentVariableIsSet(kDataVariable)) {
  if (!FDir.isValid()) throw std::runtime_error("no temporary folder: " + FDir.errorString().toStdString());
  const QDir root(FDir.path());
  root.mkpath(QStringLiteral("config"));
  root.mkpath(QStringLiteral("data"));
  qputenv(kConfigVariable, root.filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv(kDataVariable, root.filePath(QStringLiteral("data")).toLocal8Bit());
}

ScratchUserFolders::~ScratchUserFolders() {
  Restore(kConfigVariable, FHadConfig, FOldConfig);
  Restore(kDataVariable, FHadData, FOldData);
}

}  // namespace ferrolite::forms
