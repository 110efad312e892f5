#pragma once
// Wizard page: result of a successful copy.
#include <QWidget>

#include "ui_PG_CDSuccess.h"

namespace ferrolite {

class TPG_CDSuccess final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_CDSuccess(QWidget* parent = nullptr);

  Ui::PG_CDSuccess ui;
};

}  // namespace ferrolite
