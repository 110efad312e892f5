#pragma once
// The dialog shown when no CD drive can be used: what went wrong, the units that were skipped and
// why, and how to fix it.
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "aspi/AspiService.h"
#include "ui_Frm_AspiPb.h"

namespace ferrolite {

class TFrm_AspiPb final : public QDialog {
  Q_OBJECT

 public:
  explicit TFrm_AspiPb(QWidget* parent = nullptr);

  // The units the service found but could not use (may be empty).
  void SetSkipped(const std::vector<SkippedUnit>& skipped);

  // Opens an address with the desktop's handler; true when the desktop accepted it.
  std::function<bool(const QString&)> OpenLink;

  Ui::Frm_AspiPb ui;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ferrolite
