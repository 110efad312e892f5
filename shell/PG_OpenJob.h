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

 protected:
  // The caption columns of the image's group and of the disc's group take one width, the widest
  // caption of the current language, so that the values of both groups start in one column.
  void showEvent(QShowEvent* event) override;
};

}  // namespace ferrolite
