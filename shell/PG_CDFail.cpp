#include "shell/PG_CDFail.h"

#include <QPalette>

namespace ferrolite {

TPG_CDFail::TPG_CDFail(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  // The failure reason stands out in the desktop's tooltip colours, which a form cannot name.
  QPalette palette = ui.PG6_StLastError->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
  ui.PG6_StLastError->setPalette(palette);
}

}  // namespace ferrolite
