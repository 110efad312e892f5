#pragma once
// Wizard page: the copy run.
#include <QWidget>

#include "ui_PG_CDCopy.h"

namespace ferrolite {

class TPG_CDCopy final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_CDCopy(QWidget* parent = nullptr);

  Ui::PG_CDCopy ui;
};

}  // namespace ferrolite
