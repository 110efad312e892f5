#include "shell/Frm_AspiPb.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "shell/Addresses.h"
#include "shell/DriveFix.h"

namespace ferrolite {

TFrm_AspiPb::TFrm_AspiPb(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  QFont title = ui.LbTitle->font();
  title.setBold(true);
  title.setPointSize(title.pointSize() * 3 / 2);
  ui.LbTitle->setFont(title);
  QPalette red = ui.LbTitle->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  ui.LbTitle->setPalette(red);

  ui.LbURL->setText(QString::fromStdString(ReadAddress(kVendorSite)));
  QFont link = ui.LbURL->font();
  link.setUnderline(true);
  ui.LbURL->setFont(link);
  QPalette blue = ui.LbURL->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 192));
  ui.LbURL->setPalette(blue);
  ui.LbURL->installEventFilter(this);
  OpenLink = [](const QString& address) { return QDesktopServices::openUrl(QUrl::fromUserInput(address)); };
  SetSkipped({});
}

void TFrm_AspiPb::SetSkipped(const std::vector<SkippedUnit>& skipped) {
  QString list;
  for (const SkippedUnit& unit : skipped) {
    // Device names and reasons come from the system: shown as they are, never as markup.
    list += QString::fromStdString(unit.device) + QStringLiteral(": ") + QString::fromStdString(unit.reason) +
            QLatin1Char('\n');
  }
  ui.MmSkipped->setPlainText(list);
  ui.LbSkipped->setVisible(!skipped.empty());
  ui.MmSkipped->setVisible(!skipped.empty());
  const QString fix = QString::fromStdString(DriveFixText(skipped));
  ui.LbFix->setText(fix);
  ui.LbFix->setVisible(!fix.isEmpty());
}

bool TFrm_AspiPb::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui.LbURL && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (OpenLink) OpenLink(ui.LbURL->text());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace ferrolite
