#include "shell/U_PlaySoundDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

#include "shell/SoundPlayer.h"

namespace ferrolite {
namespace {

constexpr int kPanelBorder = 6;

QString NamePart(const QString& name) {
  // "Wave file (*.wav)" shows its patterns itself; Qt adds the ones that filter.
  static const QRegularExpression kTrailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  QString bare = name;
  bare.remove(kTrailingPatterns);
  return bare.trimmed();
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      if (trimmed.isEmpty()) continue;
      patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    if (patterns.isEmpty()) continue;
    const QString name = NamePart(parts[i]);
    const QString list = QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    result << (name.isEmpty() ? list : name + QLatin1Char(' ') + list);
  }
  return result;
}

TOpenSoundDialog::TOpenSoundDialog(QWidget* parent, TSoundOutput& player, const TSoundDialogTexts& texts)
    : QFileDialog(parent), FPlayer(player) {
  setObjectName(QStringLiteral("PG9_Osd"));
  // The desktop's own dialog cannot carry the preview panel.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setWindowTitle(texts.Title);
  setNameFilters(QtNameFilters(texts.Filter));
  setDefaultSuffix(QStringLiteral("wav"));

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("InsertPanel"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(kPanelBorder, 0, 0, 0);
  row->setSpacing(0);
  FPlay = new QToolButton(panel);
  FPlay->setObjectName(QStringLiteral("MediaPlay_Play"));
  FPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  FPlay->setToolTip(texts.PlayHint);
  FStop = new QToolButton(panel);
  FStop->setObjectName(QStringLiteral("MediaPlay_Stop"));
  FStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  FStop->setToolTip(texts.StopHint);
  row->addWidget(FPlay);
  row->addWidget(FStop);
  PlaceInsertPanel(panel);

  connect(FPlay, &QToolButton::clicked, this, [this] {
    if (!FPreviewFile.isEmpty()) FPlayer.Play(FPreviewFile);
  });
  connect(FStop, &QToolButton::clicked, this, [this] { FPlayer.Stop(); });
  connect(this, &QFileDialog::currentChanged, this, &TOpenSoundDialog::SelectionChanged);
  SelectionChanged(QString());
}

TOpenSoundDialog::~TOpenSoundDialog() {
  // A dialog destroyed while open (its owner going) does not leave its preview playing.
  if (isVisible()) FPlayer.Stop();
}

void TOpenSoundDialog::PlaceInsertPanel(QWidget* panel) {
  // Top right: at the end of the row of the folder list and its tool buttons. Should Qt lay its
  // dialog out otherwise, the panel goes below everything rather than nowhere.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    for (int column = grid->columnCount() - 1; column >= 0; --column) {
      QLayoutItem* item = grid->itemAtPosition(0, column);
      if (auto* topRow = item != nullptr ? qobject_cast<QHBoxLayout*>(item->layout()) : nullptr) {
        topRow->addWidget(panel);
        return;
      }
    }
    grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignRight);
    return;
  }
  if (layout() != nullptr) layout()->addWidget(panel);
}

void TOpenSoundDialog::SelectionChanged(const QString& path) {
  FPlayer.Stop();
  const QFileInfo info(path);
  FPreviewFile = !path.isEmpty() && info.isFile() && info.isReadable() ? info.absoluteFilePath() : QString();
  FPlay->setEnabled(!FPreviewFile.isEmpty());
  FStop->setEnabled(!FPreviewFile.isEmpty());
}

void TOpenSoundDialog::done(int result) {
  FPlayer.Stop();
  QFileDialog::done(result);
}

}  // namespace ferrolite
