#pragma once
// Wizard page: CD information and tray control.
#include <QWidget>

#include "ui_PC_UnlockCD.h"

namespace ferrolite {

class TPC_UnlockCD final : public QWidget {
  Q_OBJECT

 public:
  explicit TPC_UnlockCD(QWidget* parent = nullptr);

  Ui::PC_UnlockCD ui;
};

}  // namespace ferrolite
