#include "shell/PG_Update.h"

#include <QStyle>

#include "shell/Addresses.h"

namespace ferrolite {

TPG_Update::TPG_Update(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  ui.PG9_LbURL->setText(QString::fromStdString(ReadAddress(kVendorSite)));
  // The desktop style's play picture, so the button matches the other media buttons on screen.
  ui.PG9_BtPlaySound->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
}

}  // namespace ferrolite
