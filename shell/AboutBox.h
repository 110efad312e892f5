#pragma once
// The about box: the program's name and version, credits, and the machine's memory figures.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

#include "shell/MemoryStatus.h"
#include "ui_AboutBox.h"

namespace ferrolite {

class TAboutBox final : public QDialog {
  Q_OBJECT

 public:
  // How often the memory figures are read again while the box is shown.
  static constexpr int kRefreshMs = 1000;

  explicit TAboutBox(QWidget* parent = nullptr);

  // Where the figures come from (the kernel unless a test says otherwise).
  std::function<std::optional<TMemoryFigures>()> ReadFigures = ReadMemoryFigures;
  const QTimer& RefreshTimer() const { return FRefresh; }

  Ui::AboutBox ui;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Refresh();

  QTimer FRefresh;
};

}  // namespace ferrolite
