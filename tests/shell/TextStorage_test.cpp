#include "shell/TextStorage.h"

#include <gtest/gtest.h>

#include <climits>

namespace ferrolite {
namespace {

const QString kLoadingError = QStringLiteral("Text loading error");

TEST(TextStorage, TextAtGivesTheCurrentItemOrTheLoadingError) {
  TTextStorage table(nullptr, {"Abort request", "Dump is successful", "Opening HD file"});
  table.SetItems({"Abandon", "Copie réussie", "Ouverture"});

  struct Case {
    int index;
    QString expected;
  };
  for (const Case& c : {Case{0, "Abandon"}, Case{2, "Ouverture"}, Case{3, kLoadingError}, Case{-1, kLoadingError},
                        Case{INT_MIN, kLoadingError}, Case{INT_MAX, kLoadingError}}) {
    EXPECT_EQ(table.TextAt(c.index), c.expected) << c.index;
  }

  // A shorter translation: the items past its end are gone, not taken from the design texts.
  table.SetItems({"Abandon"});
  EXPECT_EQ(table.TextAt(1), kLoadingError);
}

TEST(TextStorage, TranslateLooksUpTheEnglishWordingWhateverItsCase) {
  TTextStorage table(nullptr, {"Cancel", "Close", "Data retrieved"});
  EXPECT_EQ(table.Translate("close"), "Close");  // untranslated: the design text itself

  table.SetItems({"Annuler", "Fermer", "Données reçues"});
  EXPECT_EQ(table.DesignTexts(), QStringList({"Cancel", "Close", "Data retrieved"}));
  EXPECT_EQ(table.Translate("CLOSE"), "Fermer");
  EXPECT_EQ(table.Translate("data Retrieved"), "Données reçues");
  EXPECT_EQ(table.Translate("Connecting ..."), "Connecting ...");  // not among the design texts
  EXPECT_EQ(table.Translate("Clos"), "Clos");                      // no partial matches

  // Found at an index the (short) translation lacks: the English text comes back, not an error.
  table.SetItems({"Annuler"});
  EXPECT_EQ(table.Translate("Close"), "Close");
}

TEST(TextStorage, DesigningReplacesBothLists) {
  TTextStorage table(nullptr, {"One"});
  table.SetItems({"Un"});
  table.SetDesignTexts({"Two", "Three"});
  EXPECT_EQ(table.Items(), QStringList({"Two", "Three"}));
  EXPECT_EQ(table.Translate("three"), "Three");
  EXPECT_EQ(table.Translate("One"), "One");
}

}  // namespace
}  // namespace ferrolite
