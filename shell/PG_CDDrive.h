#pragma once
// Wizard page: drive choice, disc summary, job file and copy options.
#include <QWidget>

#include "ui_PG_CDDrive.h"

namespace ferrolite {

class TPG_CDDrive final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_CDDrive(QWidget* parent = nullptr);

  Ui::PG_CDDrive ui;
};

}  // namespace ferrolite
