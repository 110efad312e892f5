// Page 8, its sound half: "Play sound at completion", the sound file with its dialog and Play,
// and the sound at the end of a successful copy.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Main.h"
#include "shell/PG_Update.h"
#include "shell/SoundPlayer.h"
#include "shell/U_PlaySoundDlg.h"

namespace ferrolite {
namespace {

// The sound dialog's texts; translated with the page (a component named PG9_OsdTexts).
enum class TSoundText : int { Title, Filter, PlayHint, StopHint };
const QStringList kSoundTexts = {
    "Select an audio file",                                                                 // Title
    "Wave file (*.wav)|*.wav|MP3 file (*.mp3)|*.mp3|WMA file (*.wma)|*.wma|All (*.*)|*.*",  // Filter
    "Play",                                                                                 // PlayHint
    "Stop",                                                                                 // StopHint
};

bool IsExistingFile(const QString& name) { return !name.isEmpty() && QFileInfo(name).isFile(); }

}  // namespace

void TFm_Main::ConnectSoundControls() {
  FSoundTexts = new TTextStorage(PgUpdate, kSoundTexts);
  FSoundTexts->setObjectName(QStringLiteral("PG9_OsdTexts"));
  FSoundPlayer = new TSoundPlayer(this);
  FSound = FSoundPlayer;

  Ui::PG_Update& page = PgUpdate->ui;
  OnPageShow(TPage::Update, [this] { PG_UpdateSoundShow(); });
  // Loading the stored state ticks the box too: the edit box follows it either way.
  connect(page.PG9_PlaySound, &QCheckBox::toggled, this, [this] { PG9_PlaySoundClick(); });
  connect(page.PG9_EditSound, &QLineEdit::textChanged, this, [this] { PG9_EditSoundChange(); });
  connect(page.PG9_BrowseSound, &QPushButton::clicked, this, [this] { PG9_BrowseSoundClick(); });
  connect(page.PG9_BtPlaySound, &QPushButton::clicked, this, [this] { PG9_BtPlaySoundClick(); });
  PlayCompletionSound = [this] { PG9_BtPlaySoundClick(); };
  PG9_PlaySoundClick();
}

void TFm_Main::PG_UpdateSoundShow() {
  const Ui::PG_Update& page = PgUpdate->ui;
  page.PG9_EditSound->setEnabled(page.PG9_PlaySound->isChecked());
  page.PG9_BrowseSound->setEnabled(page.PG9_PlaySound->isChecked());
}

void TFm_Main::PG9_PlaySoundClick() {
  SaveChecked(FPH, PgUpdate->ui.PG9_PlaySound);
  PG_UpdateSoundShow();
}

void TFm_Main::PG9_EditSoundChange() {
  // A half-typed name is not remembered; an emptied box is, so that the sound can be given up.
  const QString text = PgUpdate->ui.PG9_EditSound->text();
  if (text.isEmpty() || IsExistingFile(text)) SaveText(FPH, PgUpdate->ui.PG9_EditSound);
}

std::unique_ptr<TOpenSoundDialog> TFm_Main::NewSoundDialog() {
  const TSoundDialogTexts texts{
      FSoundTexts->TextAt(static_cast<int>(TSoundText::Title)),
      FSoundTexts->TextAt(static_cast<int>(TSoundText::Filter)),
      FSoundTexts->TextAt(static_cast<int>(TSoundText::PlayHint)),
      FSoundTexts->TextAt(static_cast<int>(TSoundText::StopHint)),
  };
  return std::make_unique<TOpenSoundDialog>(this, *FSound, texts);
}

void TFm_Main::PG9_BrowseSoundClick() {
  QLineEdit& edit = *PgUpdate->ui.PG9_EditSound;
  const QFileInfo typed(edit.text());
  const std::unique_ptr<TOpenSoundDialog> dialog = NewSoundDialog();
  // In the folder of the file named in the box; a bare or empty name starts at home, never in
  // whatever folder the program was started from.
  const bool hasFolder = !edit.text().isEmpty() && typed.fileName() != typed.filePath() && typed.dir().exists();
  dialog->setDirectory(hasFolder ? typed.absolutePath() : QDir::homePath());
  if (!typed.fileName().isEmpty()) dialog->selectFile(typed.fileName());
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
    edit.setText(QDir::toNativeSeparators(dialog->selectedFiles().front()));
}

void TFm_Main::PG9_BtPlaySoundClick() {
  const QString file = PgUpdate->ui.PG9_EditSound->text();
  if (IsExistingFile(file)) FSound->Play(file);
}

}  // namespace ferrolite
