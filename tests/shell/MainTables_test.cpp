#include "shell/MainTables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/C_ParamHolder.h"
#include "support/TempConfigDir.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

using test::TempConfigDir;

constexpr std::string_view kOptions = "Software\\QAR\\Ferrolite\\Options";

// The English table with every item replaced by a marked copy, as a language file would.
QStringList Marked(const QStringList& english) {
  QStringList items;
  for (const QString& text : english) items.append("[fr] " + text);
  return items;
}

class MainTablesTest : public ::testing::Test {
 protected:
  TempConfigDir dir_;  // the addresses are read from the settings
};

TEST_F(MainTablesTest, TablesHaveTheirFixedLengthsAndExactWording) {
  const QStringList ts = TsDesignTexts();
  const QStringList cd = TsCdDesignTexts();
  ASSERT_EQ(ts.size(), 62);
  ASSERT_EQ(cd.size(), 69);

  // Odd spellings, doubled blanks, trailing blanks and apostrophes are part of the wording.
  struct Anchor {
    const QStringList& table;
    int index;
    const char* text;
  };
  for (const Anchor& a : {
           Anchor{ts, 0, "There is not enough free space on that drive to receive the image file."},
           Anchor{ts, 10, "has caused an external exception, with the message \"%s\"."},
           Anchor{ts, 18, "Elapsed time : %s "},
           Anchor{ts, 36, "By default, The CD will be dumped into ISO / CUE files at location \"%s\""},
           Anchor{ts, 48, "No CD Units where detected in your computer. "},
           Anchor{ts, 49, "An ATAPI / SCSI compatible CD Unit  is needed."},
           Anchor{ts, 55,
                  "'It has been impossible to gain exclusive access to the CD device, because another "
                  "application use it."},
           Anchor{ts, 61, "P-Q Sub. supported"},
           Anchor{cd, 0, "This drive doesn't support the LOAD CD command."},
           Anchor{cd, 2, "No CD in drive. Insert a CD and press retry, "},
           Anchor{cd, 42, "Finding REAL end (%.6D)"},
           Anchor{cd, 45, "No media or not Ready"},
           Anchor{cd, 48, "* Ignore to skip these drives (they won''t appear in the list)"},
           Anchor{cd, 68, "Reading after declared CD end (faulty TOC...)"},
       }) {
    EXPECT_EQ(a.table[a.index], QString::fromUtf8(a.text)) << (&a.table == &ts ? "Ts " : "TsCd ") << a.index;
  }
  EXPECT_EQ(cd.mid(kTsCdFirstSuffix, 5), QStringList({"b.", "Kb.", "Mb.", "Gb.", "Tb."}));
}

TEST_F(MainTablesTest, WindowTablesAreNamedComponentsWithTheLoadingErrorOutside) {
  QObject window;
  const TTextStorage* ts = CreateTs(&window);
  const TTextStorage* cd = CreateTsCd(&window);
  EXPECT_EQ(ts->parent(), &window);
  EXPECT_EQ(window.findChild<TTextStorage*>("Ts"), ts);
  EXPECT_EQ(window.findChild<TTextStorage*>("TsCd"), cd);
  EXPECT_EQ(ts->TextAt(62), "Text loading error");
  EXPECT_EQ(ts->TextAt(-1), "Text loading error");
  EXPECT_EQ(ts->TextAt(61), "P-Q Sub. supported");
  EXPECT_EQ(cd->TextAt(69), "Text loading error");
}

TEST_F(MainTablesTest, AddressesDefaultWithoutCreatingTheOptionsKey) {
  const QStringList ts = TsDesignTexts();
  EXPECT_EQ(ts[11], "Please send this error message by e-mail to support@ferrolite.org.");
  EXPECT_TRUE(ts[38].startsWith("https://www.ferrolite.org/update/")) << ts[38].toStdString();
  EXPECT_TRUE(ts[43].startsWith("https://www.ferrolite.org/update/")) << ts[43].toStdString();
  EXPECT_NE(ts[38], ts[43]);

  TParamHolder probe;
  probe.SetBaseKey(kOptions);
  EXPECT_FALSE(probe.Exists());
}

TEST_F(MainTablesTest, AddressesComeFromTheOptionsKey) {
  {
    TParamHolder writer;
    writer.SetBaseKey(kOptions);
    writer.SetActive(true);
    ASSERT_TRUE(writer.WriteString("SupportAddress", "help@example.net"));
    ASSERT_TRUE(writer.WriteString("VersionFileUrl", "https://mirror.example.net/v.txt"));
    ASSERT_TRUE(writer.WriteString("InstallerUrl", "https://mirror.example.net/setup.tar.gz"));
  }
  const QStringList ts = TsDesignTexts();
  EXPECT_EQ(ts[11], "Please send this error message by e-mail to help@example.net.");
  EXPECT_EQ(ts[38], "https://mirror.example.net/v.txt");
  EXPECT_EQ(ts[43], "https://mirror.example.net/setup.tar.gz");
}

TEST_F(MainTablesTest, EngineMessagesTakeTheCurrentTsCdItemWithinTheTable) {
  TTextStorage cd(nullptr, TsCdDesignTexts());
  cd.SetItems(Marked(cd.DesignTexts()));

  struct Case {
    int n;
    std::string expected;
  };
  for (const Case& c :
       {Case{45, "[fr] No media or not Ready"}, Case{0, "[fr] This drive doesn't support the LOAD CD command."},
        Case{68, "[fr] Reading after declared CD end (faulty TOC...)"}, Case{69, "engine default"},
        Case{-1, "engine default"}}) {
    std::string text = "engine default";
    TranslateEngineMessage(cd, c.n, text);
    EXPECT_EQ(text, c.expected) << c.n;
  }
}

TEST_F(MainTablesTest, ByteSizeSuffixesFollowTheTranslatedTable) {
  TTextStorage cd(nullptr, TsCdDesignTexts());
  QStringList items = cd.DesignTexts();
  const QStringList french{"o.", "Ko.", "Mo.", "Go.", "To."};
  for (int i = 0; i < 5; ++i) items[kTsCdFirstSuffix + i] = french[i];
  cd.SetItems(items);

  ApplyByteSizeSuffixes(cd);
  EXPECT_EQ(FormatByteSize(512), "512o.");
  EXPECT_EQ(FormatByteSize(1536), "1.5 Ko.");
  EXPECT_EQ(FormatByteSize(734003200), "700 Mo.");
  EXPECT_EQ(FormatByteSize(std::int64_t{3} << 40), "3 To.");

  // The suffixes are process-wide: the English table puts them back for the other tests.
  ApplyByteSizeSuffixes(TTextStorage(nullptr, TsCdDesignTexts()));
  EXPECT_EQ(FormatByteSize(1536), "1.5 Kb.");
}

}  // namespace
}  // namespace ferrolite
