#include "shell/PG_OpenJob.h"

#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <array>

namespace ferrolite {

TPG_OpenJob::TPG_OpenJob(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

void TPG_OpenJob::showEvent(QShowEvent* event) {
  // Measured at every show: the captions change with the language while the page is hidden.
  const std::array<const QLabel*, 5> captions{ui.PG2_LbIsoLabel, ui.PG2_LbIsoPosition, ui.PG2_LbIsoSubType,
                                              ui.PG2_LbCDLabel, ui.PG2_LbRestartPosition};
  int width = 0;
  for (const QLabel* caption : captions) width = std::max(width, caption->sizeHint().width());
  for (QGridLayout* grid : {ui.PG2_IsoGrid, ui.PG2_CDGrid}) grid->setColumnMinimumWidth(0, width);
  QWidget::showEvent(event);
}

}  // namespace ferrolite
