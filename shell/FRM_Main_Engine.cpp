#include <filesystem>

#include "shell/FRM_Freezed.h"
#include "shell/FRM_Main.h"
#include "shell/MainTables.h"
#include "shell/SiblingWriter.h"

namespace ferrolite {
namespace {

constexpr const char* kWriterKey = "Software\\QAR\\Quillstone";
constexpr const char* kWriterProgram = "MainExe";

}  // namespace

void TFm_Main::HookEngine() {
  // These run on the engine's threads: they copy their values into the pump and touch nothing else.
  FEngine->OnSpeedChange = [this](TCdROM&, std::uint16_t kbps) { FPump->Post(TPumpCode::SpeedChange, kbps); };
  FEngine->OnImageReady = [this](TCdDrive&) { FPump->Post(TPumpCode::ImageReady); };
  FEngine->OnFreeze = [this](TDeviceType&, bool frozen) { FPump->Post(TPumpCode::Freeze, frozen ? 1 : 0); };
  // Answered on the asking thread: the tables change only while no worker runs (a language is
  // chosen on page 7, where the monitor is stopped).
  FEngine->OnTranslate = [this](TDeviceType&, int n, std::string& text) { TranslateEngineMessage(*FTsCd, n, text); };

  FPump->Register(TPumpCode::Freeze, [this](const TPumpEvent& event) { OnFreezePumped(event); });
  FPump->Register(TPumpCode::ImageReady, [this](const TPumpEvent&) { OnImageReadyPumped(); });
}

void TFm_Main::OnFreezePumped(const TPumpEvent& event) {
  if (FFreezed == nullptr) return;
  FFreezed->SetEngine(FEngine.get());
  FFreezed->ShowFrozen(event.Value == 1);
}

void TFm_Main::OnImageReadyPumped() {
  TParamHolder writer;
  writer.SetAccess(TOpenMode::OM_READONLY);
  writer.SetBaseKey(kWriterKey);
  writer.SetActive(true);
  const std::string mainExe = writer.ReadString(kWriterProgram, "");
  writer.SetActive(false);
  if (mainExe.empty()) return;
  std::filesystem::path toc = FEngine->Toc().FileName;
  toc.replace_extension(".QST");
  RegisterWithWriter(mainExe, toc);
}

}  // namespace ferrolite
