#pragma once
// The stuck-drive window: shown while the drive does not answer, with the way out.
#include <QDialog>
#include <QTimer>
#include <functional>

#include "ui_FRM_Freezed.h"

namespace ferrolite {

class TCdDrive;

class TFRM_Freezed final : public QDialog {
  Q_OBJECT

 public:
  // The error sound is played again this often while the window stays up.
  static constexpr int kBeepIntervalMs = 90000;

  explicit TFRM_Freezed(QWidget* parent = nullptr);

  // The engine "Abort the extraction" asks to stop (may be null).
  void SetEngine(TCdDrive* engine) { FEngine = engine; }
  // Shows the window (frozen) or closes it (control regained).
  void ShowFrozen(bool frozen);

  // The error sound (QApplication::beep unless a test counts it).
  std::function<void()> Beep;
  // What "Abort the extraction" does before the window closes: asks the engine to stop.
  std::function<void()> Abort;
  const QTimer& BeepTimer() const { return FBeepTimer; }

  Ui::FRM_Freezed ui;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TCdDrive* FEngine = nullptr;
  QTimer FBeepTimer;
};

}  // namespace ferrolite
