#pragma once
// The sound file dialog: the desktop's file-open dialog (Qt's own, so that it can carry a panel)
// with a small preview player, Play and Stop, for the file the user has selected.
#include <QFileDialog>
#include <QString>
#include <QStringList>

class QToolButton;

namespace ferrolite {

class TSoundOutput;

// The dialog's texts, translated with the window that owns them.
struct TSoundDialogTexts {
  QString Title;
  QString Filter;  // "name|patterns|name|patterns...", patterns separated by ";"
  QString PlayHint;
  QString StopHint;
};

// A "name|patterns|..." filter in Qt's name-filter form ("name (patterns)"): the patterns shown
// are the ones that filter, and "*.*" becomes "*" (a Linux file name need not have a dot). A
// name without patterns is dropped.
QStringList QtNameFilters(const QString& filter);

class TOpenSoundDialog final : public QFileDialog {
  Q_OBJECT

 public:
  // The preview plays through `player`, which must outlive the dialog.
  TOpenSoundDialog(QWidget* parent, TSoundOutput& player, const TSoundDialogTexts& texts);
  ~TOpenSoundDialog() override;
  TOpenSoundDialog(const TOpenSoundDialog&) = delete;
  TOpenSoundDialog& operator=(const TOpenSoundDialog&) = delete;

  // The file Play would play; empty when the selection is not a readable file.
  const QString& PreviewFile() const { return FPreviewFile; }

  // Closing, however it happens, stops the preview.
  void done(int result) override;

 private:
  void PlaceInsertPanel(QWidget* panel);
  void SelectionChanged(const QString& path);

  TSoundOutput& FPlayer;
  QString FPreviewFile;
  QToolButton* FPlay = nullptr;
  QToolButton* FStop = nullptr;
};

}  // namespace ferrolite
