#pragma once
// The stuck-drive window: shown while the drive does not answer, with the way out.
#include <QDialog>

#include "ui_FRM_Freezed.h"

namespace ferrolite {

class TCdDrive;

class TFRM_Freezed final : public QDialog {
  Q_OBJECT

 public:
  explicit TFRM_Freezed(QWidget* parent = nullptr);

  // The engine "Abort the extraction" asks to stop (may be null).
  void SetEngine(TCdDrive* engine) { FEngine = engine; }
  // Shows the window (frozen) or closes it (control regained).
  void ShowFrozen(bool frozen);

  Ui::FRM_Freezed ui;

 private:
  TCdDrive* FEngine = nullptr;
};

}  // namespace ferrolite
