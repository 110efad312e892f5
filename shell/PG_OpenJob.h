#pragma once
// Wizard page: resume of a partial image.
#include <QWidget>

#include "ui_PG_OpenJob.h"

namespace ferrolite {

class TPG_OpenJob final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_OpenJob(QWidget* parent = nullptr);

  Ui::PG_OpenJob ui;
};

}  // namespace ferrolite
