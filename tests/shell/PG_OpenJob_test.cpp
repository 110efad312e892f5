// The resume page's layout: the values of the image's group and of the disc's group start in one
// column, whichever caption the language makes the longest.
#include "shell/PG_OpenJob.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace ferrolite {
namespace {

int ValueColumn(TPG_OpenJob& page, const QWidget* value) { return value->mapTo(&page, QPoint(0, 0)).x(); }

void ShowAgain(TPG_OpenJob& page) {
  page.hide();
  page.show();
  QApplication::processEvents();
}

TEST(ResumePageLayout, TheValuesOfBothGroupsStartInOneColumn) {
  struct Case {
    const char* title;
    QLabel* Ui::PG_OpenJob::*caption;
  };
  const Case cases[] = {
      {"the image's group has the longest caption", &Ui::PG_OpenJob::PG2_LbIsoSubType},
      {"the disc's group has the longest caption", &Ui::PG_OpenJob::PG2_LbRestartPosition},
  };
  const QString longCaption = QStringLiteral("A caption far longer than any of the others here :");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TPG_OpenJob page;
    page.resize(574, 353);
    QLabel* caption = page.ui.*c.caption;
    const QString own = caption->text();
    ShowAgain(page);
    const int before = ValueColumn(page, page.ui.PG2_STISOLabel);
    EXPECT_EQ(ValueColumn(page, page.ui.PG2_StCDLabel), before);

    caption->setText(longCaption);
    ShowAgain(page);
    const int wide = ValueColumn(page, page.ui.PG2_STISOLabel);
    EXPECT_GT(wide, before);
    EXPECT_EQ(ValueColumn(page, page.ui.PG2_StCDLabel), wide);
    EXPECT_EQ(ValueColumn(page, page.ui.PG2_StPosition), wide);
    EXPECT_GE(caption->width(), caption->sizeHint().width()) << "the long caption is cut";

    // Back to a shorter language: the column follows.
    caption->setText(own);
    ShowAgain(page);
    EXPECT_EQ(ValueColumn(page, page.ui.PG2_STISOLabel), before);
    EXPECT_EQ(ValueColumn(page, page.ui.PG2_StCDLabel), before);
  }
}

}  // namespace
}  // namespace ferrolite
