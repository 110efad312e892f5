#pragma once
// Wizard page 0: welcome text, the two links with their hover rule, and the choice of task.
#include <QString>
#include <QWidget>
#include <functional>

#include "ui_PG_First.h"

namespace ferrolite {

class TPG_First final : public QWidget {
  Q_OBJECT

 public:
  explicit TPG_First(QWidget* parent = nullptr);

  // Opens an address with the desktop's handler; true when the desktop accepted it.
  std::function<bool(const QString&)> OpenLink;

  Ui::PG_First ui;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class THover { None, Vendor, Writer };
  void ShowHover(THover hover);
};

}  // namespace ferrolite
