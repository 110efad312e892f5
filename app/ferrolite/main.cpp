// ferrolite: the wizard. The legal notice comes first (nothing else is touched before it is
// accepted), then the main window, which loads the pass-through service and creates the engine,
// and the dialogs it shows later.
#include <QApplication>
#include <QLocale>
#include <exception>
#include <iostream>

#include "backends/AspiBackends.h"
#include "lang/Lang_Obj.h"
#include "lang/LocaleLanguage.h"
#include "platform/C_ParamHolder.h"
#include "shell/AboutBox.h"
#include "shell/FRM_Freezed.h"
#include "shell/FRM_Main.h"
#include "shell/Frm_AspiPb.h"
#include "shell/U_Legal.h"

namespace {

using namespace ferrolite;

// The notice in the language the user chose last time (the main window does not exist yet).
void TranslateNotice(TLegalNag& nag) {
  TParamHolder forms;
  forms.SetAccess(TOpenMode::OM_READONLY);
  forms.SetBaseKey("Software\\QAR\\Ferrolite");
  forms.SetSubKey("forms");
  forms.SetActive(true);
  const std::int32_t code = forms.ReadInteger("Langues", LanguageIdForLocale(QLocale::system()));
  TLangList languages;
  languages.Current.Roots = [&nag] { return QList<QObject*>{&nag}; };
  languages.ScanLanguages();
  languages.SelectLanguage(code);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ferrolite"));
  QApplication::setDesktopFileName(QStringLiteral("ferrolite"));
  if (!LegalNoticeAccepted(TranslateNotice)) return 0;

  TMainOptions options;
  options.MakeAspiSetup = [](const platform::Platform& platform) { return emu::DefaultAspiSetup(platform); };
  options.Arguments = QApplication::arguments().mid(1);
  options.VersionCheckAtStart = true;
  std::unique_ptr<TFm_Main> window;
  try {
    window = std::make_unique<TFm_Main>(std::move(options));
  } catch (const std::exception& e) {
    std::cerr << "ferrolite: the disc engine could not be created: " << e.what() << '\n';
    return 1;
  }
  // Created hidden, in this order, after the main window; their owners show them.
  TFRM_Freezed freezed(window.get());
  TFrm_AspiPb aspiPb(window.get());
  TAboutBox about(window.get());
  window->AttachDialogs(&freezed, &aspiPb, &about);
  window->show();
  const int code = QApplication::exec();
  return code != 0 ? code : window->ExitCode();
}
