#pragma once
// Wizard page: global parameters.
#include <QWidget>

#include "ui_PG_Update.h"

namespace ferrolite {

class TPG_Update final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_Update(QWidget* parent = nullptr);

  Ui::PG_Update ui;
};

}  // namespace ferrolite
