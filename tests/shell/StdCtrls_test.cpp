#include "shell/StdCtrls.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <vector>

namespace ferrolite {
namespace {

const QStringList kEnglish{"Dump a CD", "Resume a dump", "Show the TOC"};
const QStringList kFrench{"Copier un CD", "Reprendre", "Voir la TOC"};

// The radio buttons of a group, in item order.
QList<QAbstractButton*> Buttons(const TRadioGroup& group) { return group.findChildren<QAbstractButton*>(); }

class StdCtrlsRadioGroup : public ::testing::Test {
 protected:
  StdCtrlsRadioGroup() {
    group_.SetItems(kEnglish);
    QObject::connect(&group_, &TRadioGroup::ItemIndexChanged, [this](int index) { changes_.push_back(index); });
  }
  TRadioGroup group_;
  std::vector<int> changes_;
};

TEST_F(StdCtrlsRadioGroup, ItemsMakeOneButtonEachAndItemIndexChoosesOne) {
  EXPECT_EQ(group_.Items(), kEnglish);
  ASSERT_EQ(Buttons(group_).size(), 3);
  EXPECT_EQ(Buttons(group_)[2]->text(), "Show the TOC");
  EXPECT_EQ(group_.ItemIndex(), -1);

  group_.SetItemIndex(2);
  EXPECT_EQ(group_.ItemIndex(), 2);
  EXPECT_TRUE(Buttons(group_)[2]->isChecked());
  group_.SetItemIndex(0);
  EXPECT_EQ(group_.ItemIndex(), 0);
  EXPECT_FALSE(Buttons(group_)[2]->isChecked());

  for (const int outside : {-1, 3, 100}) {
    group_.SetItemIndex(1);
    group_.SetItemIndex(outside);
    EXPECT_EQ(group_.ItemIndex(), -1) << outside;
  }
  // By name, as translation and the settings holder reach it.
  EXPECT_TRUE(group_.setProperty("ItemIndex", 1));
  EXPECT_EQ(group_.property("ItemIndex").toInt(), 1);
  EXPECT_EQ(group_.property("Items").toStringList(), kEnglish);
}

TEST_F(StdCtrlsRadioGroup, RelabellingKeepsTheChoiceAndANewCountClearsIt) {
  group_.SetItemIndex(1);
  group_.SetItems(kFrench);
  EXPECT_EQ(group_.Items(), kFrench);
  EXPECT_EQ(group_.ItemIndex(), 1);
  EXPECT_EQ(Buttons(group_).size(), 3);

  group_.SetItems({"Un", "Deux"});
  EXPECT_EQ(group_.Items(), QStringList({"Un", "Deux"}));
  EXPECT_EQ(Buttons(group_).size(), 2);
  EXPECT_EQ(group_.ItemIndex(), -1);
  group_.SetItemIndex(1);
  EXPECT_EQ(group_.ItemIndex(), 1);
  EXPECT_EQ(changes_, std::vector<int>({1, -1, 1}));
}

TEST_F(StdCtrlsRadioGroup, ClicksReportTheNewChoiceOnce) {
  Buttons(group_)[2]->click();
  Buttons(group_)[2]->click();  // already chosen: no change
  Buttons(group_)[0]->click();
  group_.SetItemIndex(-1);
  EXPECT_EQ(changes_, std::vector<int>({2, 0, -1}));
  EXPECT_EQ(group_.ItemIndex(), -1);
}

// TComboBox and TListBox share the rules for replacing their items.
template <class Box>
class StdCtrlsItemBox : public ::testing::Test {};
using ItemBoxes = ::testing::Types<TComboBox, TListBox>;
TYPED_TEST_SUITE(StdCtrlsItemBox, ItemBoxes);

TYPED_TEST(StdCtrlsItemBox, ReplacingItemsKeepsAValidSelection) {
  TypeParam box;
  box.SetItems(kEnglish);
  EXPECT_EQ(box.Items(), kEnglish);
  EXPECT_TRUE(box.setProperty("ItemIndex", 2));
  EXPECT_EQ(box.property("ItemIndex").toInt(), 2);

  box.SetItems(kFrench);  // a translation
  EXPECT_EQ(box.Items(), kFrench);
  EXPECT_EQ(box.property("ItemIndex").toInt(), 2);

  box.SetItems(kEnglish + QStringList{"Eject"});  // more items: still valid
  EXPECT_EQ(box.Items().size(), 4);
  EXPECT_EQ(box.property("ItemIndex").toInt(), 2);

  box.SetItems({"Only"});  // the selection is gone
  EXPECT_EQ(box.Items(), QStringList({"Only"}));
  EXPECT_EQ(box.property("ItemIndex").toInt(), -1);

  box.SetItems(kEnglish);  // nothing selected stays so
  EXPECT_EQ(box.property("ItemIndex").toInt(), -1);
}

TEST(StdCtrlsComboBox, ARefillReportsOnlyTheOutcome) {
  TComboBox box;
  box.SetItems(kEnglish);
  box.setCurrentIndex(1);
  std::vector<int> changes;
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&changes](int index) { changes.push_back(index); });
  box.SetItems(kEnglish + QStringList{"Eject"});
  EXPECT_TRUE(changes.empty());
  box.SetItems({"Only"});
  EXPECT_EQ(changes, std::vector<int>({-1}));
}

TEST(StdCtrlsMemo, LinesRoundTripIncludingEmptyLastLines) {
  const std::vector<QStringList> cases{{}, {""}, {"one"}, {"one", ""}, {"one", "", "three"}, {"", ""}};
  for (const QStringList& lines : cases) {
    TMemo memo;
    memo.SetLines(lines);
    EXPECT_EQ(memo.Lines(), lines) << lines.join('|').toStdString();
    EXPECT_EQ(memo.property("Lines").toStringList(), lines);
  }
  TMemo memo;
  memo.setProperty("Text", "a\nb");
  EXPECT_EQ(memo.Lines(), QStringList({"a", "b"}));
}

}  // namespace
}  // namespace ferrolite
