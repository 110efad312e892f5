#pragma once
// Wizard page: result of a failed copy.
#include <QWidget>

#include "ui_PG_CDFail.h"

namespace ferrolite {

class TPG_CDFail final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_CDFail(QWidget* parent = nullptr);

  Ui::PG_CDFail ui;
};

}  // namespace ferrolite
