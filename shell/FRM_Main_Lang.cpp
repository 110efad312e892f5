#include <QApplication>
#include <QLocale>

#include "FerroliteVersion.h"
#include "lang/LocaleLanguage.h"
#include "shell/FRM_Main.h"
#include "shell/MainTables.h"
#include "shell/PG_ChooseLang.h"

namespace ferrolite {
namespace {

constexpr const char* kLanguageValue = "Langues";

}  // namespace

void TFm_Main::ConnectLanguagePage() {
  OnPageShow(TPage::ChooseLang, [this] { PG_ChooseLangShow(); });
  connect(PgChooseLang, &TPG_ChooseLang::LanguageClicked, this, &TFm_Main::PG8_LbLangClick);
  connect(PgChooseLang->ui.PG8_BtLangUpdate, &QPushButton::clicked, this, [this] {
    if (FLangues->ShowUpdateDialog) FLangues->ShowUpdateDialog();
    PG_ChooseLangShow();
  });
}

void TFm_Main::PG_ChooseLangShow() {
  FLangues->ScanLanguages();
  PgChooseLang->Fill(*FLangues);
}

void TFm_Main::PG8_LbLangClick(int row) {
  if (row < 0 || row >= static_cast<int>(FLangues->LanguageCodes.size())) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::int32_t code = FLangues->LanguageCodeAt(row);
  ApplyLanguage(code);
  // The full code (variant and identifier), so that a chosen variant comes back at the next start.
  FPH.WriteInteger(kLanguageValue, code);
  QApplication::restoreOverrideCursor();
}

void TFm_Main::SelectStartLanguage() {
  const std::int32_t fallback = LanguageIdForLocale(QLocale::system());
  ApplyLanguage(FPH.ReadInteger(kLanguageValue, fallback));
}

void TFm_Main::ApplyLanguage(std::int32_t code) { FLangues->SelectLanguage(code); }

void TFm_Main::SetCaption() {
  // A language file carries the caption with its "%s"; one without a caption leaves the last one.
  const QString title = windowTitle();
  if (title.contains(QLatin1String("%s"))) FCaptionTemplate = title;
  QString caption = FCaptionTemplate;
  setWindowTitle(caption.replace(QLatin1String("%s"), QLatin1String(kProgramVersion)));
}

void TFm_Main::AddTranslationRoot(QObject* root) {
  if (root != nullptr && !FExtraRoots.contains(root)) FExtraRoots.append(root);
}

QList<QObject*> TFm_Main::TranslationRoots() const {
  QList<QObject*> roots{const_cast<TFm_Main*>(this)};
  roots.append(FExtraRoots);
  return roots;
}

}  // namespace ferrolite
