#pragma once
// The about box: the program's name and version, credits, and the machine's memory figures.
#include <QDialog>

#include "ui_AboutBox.h"

namespace ferrolite {

class TAboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  Ui::AboutBox ui;
};

}  // namespace ferrolite
