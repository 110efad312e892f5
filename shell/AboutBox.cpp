#include "shell/AboutBox.h"

#include "FerroliteVersion.h"

namespace ferrolite {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  QFont title = ui.LbProduct->font();
  title.setBold(true);
  title.setPointSize(title.pointSize() * 2);
  ui.LbProduct->setFont(title);
  ui.LbVersion->setText(QString::fromLatin1(kProgramVersion));
  FRefresh.setInterval(kRefreshMs);
  connect(&FRefresh, &QTimer::timeout, this, &TAboutBox::Refresh);
}

void TAboutBox::showEvent(QShowEvent* event) {
  Refresh();
  FRefresh.start();
  QDialog::showEvent(event);
}

void TAboutBox::hideEvent(QHideEvent* event) {
  FRefresh.stop();
  QDialog::hideEvent(event);
}

void TAboutBox::Refresh() {
  const std::optional<TMemoryFigures> figures = ReadFigures ? ReadFigures() : std::nullopt;
  QLabel* const values[] = {ui.LbPhysTotal, ui.LbPhysFree, ui.LbSwapTotal, ui.LbSwapFree, ui.LbLoad};
  if (!figures) {
    for (QLabel* value : values) value->setText(QStringLiteral("-"));
    return;
  }
  const TMemoryTexts texts = FormatMemoryFigures(*figures);
  const std::string* const shown[] = {&texts.totalPhysical, &texts.freePhysical, &texts.totalSwap, &texts.freeSwap,
                                      &texts.load};
  for (std::size_t i = 0; i < std::size(values); ++i) values[i]->setText(QString::fromStdString(*shown[i]));
}

}  // namespace ferrolite
