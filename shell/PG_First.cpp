#include "shell/PG_First.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include "shell/Addresses.h"

namespace ferrolite {
namespace {

// The page's picture: a disc seen from above, drawn rather than shipped as a file.
QPixmap DiscPicture(int width, int height) {
  QPixmap picture(width, height);
  picture.fill(QColor(32, 48, 88));
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width / 2.0, height / 2.0 - 20);
  const qreal r = width * 0.42;
  QRadialGradient shine(centre, r);
  shine.setColorAt(0.0, QColor(235, 235, 245));
  shine.setColorAt(0.55, QColor(180, 200, 230));
  shine.setColorAt(0.8, QColor(215, 190, 235));
  shine.setColorAt(1.0, QColor(160, 170, 190));
  p.setPen(QPen(QColor(90, 100, 120), 1.5));
  p.setBrush(shine);
  p.drawEllipse(centre, r, r);
  p.setBrush(QColor(200, 205, 215));
  p.drawEllipse(centre, r * 0.3, r * 0.3);
  p.setBrush(QColor(32, 48, 88));
  p.drawEllipse(centre, r * 0.1, r * 0.1);
  p.setPen(QColor(230, 235, 245));
  QFont font = p.font();
  font.setBold(true);
  font.setPointSize(13);
  p.setFont(font);
  p.drawText(QRectF(0, height - 70, width, 30), Qt::AlignCenter, QStringLiteral("Ferrolite"));
  return picture;
}

void SetLinkLook(QLabel* label, bool underlined) {
  QFont font = label->font();
  font.setBold(true);
  font.setUnderline(underlined);
  label->setFont(font);
}

}  // namespace

TPG_First::TPG_First(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  ui.PG1_Image->setPixmap(DiscPicture(146, 330));
  ui.PG1_LbURL->setText(QString::fromStdString(ReadAddress(kVendorSite)));
  ui.PG1_LbURLWriter->setText(QString::fromStdString(ReadAddress(kWriterSite)));
  for (QLabel* link : {ui.PG1_LbURL, ui.PG1_LbURLWriter}) {
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 192));
    link->setPalette(palette);
  }
  OpenLink = [](const QString& address) { return QDesktopServices::openUrl(QUrl::fromUserInput(address)); };
  for (QWidget* watched : std::initializer_list<QWidget*>{this, ui.PG1_LbURL, ui.PG1_LbURLWriter, ui.PG1_RGChoice}) {
    watched->setMouseTracking(true);
    watched->installEventFilter(this);
  }
  ShowHover(THover::None);
}

bool TPG_First::eventFilter(QObject* watched, QEvent* event) {
  const bool onLink = watched == ui.PG1_LbURL || watched == ui.PG1_LbURLWriter;
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
    if (watched == ui.PG1_LbURL)
      ShowHover(THover::Vendor);
    else if (watched == ui.PG1_LbURLWriter)
      ShowHover(THover::Writer);
    else
      ShowHover(THover::None);
  } else if (onLink && event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (OpenLink) OpenLink(static_cast<QLabel*>(watched)->text());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPG_First::ShowHover(THover hover) {
  SetLinkLook(ui.PG1_LbURL, hover == THover::Vendor);
  SetLinkLook(ui.PG1_LbURLWriter, hover == THover::Writer);
}

}  // namespace ferrolite
