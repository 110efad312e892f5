#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "lang/Lang_Obj.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace ferrolite {
namespace {

constexpr std::uint32_t kV1203 = 0x01020003;  // 1.2.0.3

TEST(LLUpdParse, ListLines) {
  struct Case {
    const char* line;
    bool accepted;
    std::uint16_t id;
    std::uint32_t version;
    const char* comment;
  };
  const std::array cases{
      Case{"040C 01020003 ", true, 0x040C, kV1203, ""},
      // The last character is never read, so without the trailing blank a version digit is missing.
      Case{"040C 01020003", false, 0, 0, ""},
      // A lower-case letter is skipped: the identifier takes a version digit and 7 remain.
      Case{"040c 01020003 ", false, 0, 0, ""},
      Case{"040C 0102000", false, 0, 0, ""},
      Case{"", false, 0, 0, ""},
      // A line of a CR LF file that still ends in its CR.
      Case{"040C 01020003 \r", true, 0x040C, kV1203, " "},
      Case{"0407 01020003\r", true, 0x0407, kV1203, ""},
      Case{"040C 01020003 French pack ", true, 0x040C, kV1203, " French pack"},
      // Separators are free: every non-digit is skipped.
      Case{"id=0411, v=0A0B0C0D;.", true, 0x0411, 0x0A0B0C0D, ";"},
      Case{"FFFF FFFFFFFF ", true, 0xFFFF, 0xFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::uint16_t id = 0;
    std::uint32_t version = 0;
    QString comment;
    ASSERT_EQ(TLLUpd::ParseListLine(QString::fromLatin1(c.line), id, version, comment), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(comment, QString::fromLatin1(c.comment));
  }
}

TEST(LLUpdAvailable, LoadsParsableLinesWhateverTheLineEnds) {
  for (const char* text : {"040C 01020003 \n0407 02000000 \nnot a pack line\n0411 01000000 ",
                           "040C 01020003 \r\n0407 02000000 \r\nnot a pack line\r\n0411 01000000 \r\n"}) {
    SCOPED_TRACE(text);
    TLLUpd upd;
    upd.AddAvailable(0x0409, 1, QString());  // replaced by the load
    upd.LoadAvailableList(QString::fromLatin1(text));
    ASSERT_EQ(upd.Count(), 3);
    EXPECT_EQ(upd.Line(0), "French (Standard) (1.2.0.3)");
    EXPECT_EQ(upd.Line(1), "German (Standard) (2.0.0.0)");
    EXPECT_EQ(upd.Line(2), "Japanese (1.0.0.0)");
    // The last pack added is the current one; no comment picked up a line end.
    EXPECT_EQ(upd.ItemIndex(), 2);
    upd.SetItemIndex(0);
    EXPECT_EQ(upd.Comment(), "");
  }
}

TEST(LLUpdAvailable, CurrentPackFields) {
  TLLUpd upd;
  EXPECT_EQ(upd.ItemIndex(), -1);
  EXPECT_EQ(upd.FileName(), "");
  EXPECT_EQ(upd.VersionAsString(), "-");
  EXPECT_EQ(upd.LangId(), 0);
  upd.SetLangId(0x040C);  // nothing to change without a current pack
  EXPECT_EQ(upd.LangId(), 0);

  EXPECT_EQ(upd.AddAvailable(0x040C, kV1203, "fr"), 0);
  EXPECT_EQ(upd.AddAvailable(0x0c0a, 0x02000000, "es"), 1);
  EXPECT_EQ(upd.ItemIndex(), 1);
  EXPECT_EQ(upd.FileName(), "00000C0A.SPK");
  EXPECT_EQ(upd.VersionAsString(), "2.0.0.0");
  EXPECT_EQ(upd.Comment(), "es");

  upd.SetItemIndex(0);
  EXPECT_EQ(upd.FileName(), "0000040C.SPK");
  upd.SetLangId(0x0407);
  upd.SetVersion(0x03000401);
  EXPECT_EQ(upd.Line(0), "German (Standard) (3.0.1.1)");
  EXPECT_EQ(upd.FileName(), "00000407.SPK");
  EXPECT_EQ(upd.Version(), 0x03000401U);

  for (int outside : {2, -1, -5}) {
    upd.SetItemIndex(outside);
    EXPECT_EQ(upd.ItemIndex(), -1);
  }
  EXPECT_EQ(upd.VersionAsString(), "-");
  EXPECT_EQ(upd.FileName(), "");

  upd.Clear();
  EXPECT_EQ(upd.Count(), 0);
  EXPECT_EQ(upd.ItemIndex(), -1);
}

TEST(LLUpdInstalled, SetInstalledUpdatesInPlace) {
  TLLUpd upd;
  EXPECT_EQ(upd.SetInstalled("Francais", 0x040C, 0x01000000), 0);
  EXPECT_EQ(upd.SetInstalled("Deutsch", 0x0407, 0x01000000), 1);
  EXPECT_EQ(upd.SetInstalled("Francais", 0x040C, kV1203), 0);
  EXPECT_EQ(upd.Installed(), (QStringList{"Francais[1.2.0.3]", "Deutsch[1.0.0.0]"}));
  EXPECT_EQ(upd.InstalledAt(0).Version, kV1203);
  EXPECT_EQ(upd.IndexOfInstalled(0x0407), 1);
  EXPECT_EQ(upd.IndexOfInstalled(0x0411), -1);
  upd.ClearInstalled();
  EXPECT_TRUE(upd.Installed().isEmpty());
  EXPECT_EQ(upd.IndexOfInstalled(0x040C), -1);
}

class LLUpdFile : public ::testing::Test {
 protected:
  test::TempDir dir_{"llupd"};
};

TEST_F(LLUpdFile, SavedListParsesBack) {
  TLLUpd upd;
  upd.SetInstalled("Francais", 0x040C, kV1203);
  upd.SetInstalled("Espanol", 0x0c0a, 0xFF3FFC01);
  const auto path = dir_ / "FLALL.SPK";
  ASSERT_TRUE(upd.SaveInstalledList(path));

  const auto bytes = test::ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text, "040C 01020003 \n0C0A FF3FFC01 \n");

  TLLUpd offered;
  offered.LoadAvailableList(QString::fromStdString(text));
  ASSERT_EQ(offered.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    offered.SetItemIndex(i);
    EXPECT_EQ(offered.LangId(), upd.InstalledAt(i).LangId);
    EXPECT_EQ(offered.Version(), upd.InstalledAt(i).Version);
    EXPECT_EQ(offered.Comment(), "");
  }
}

TEST_F(LLUpdFile, UnwritablePathFails) {
  TLLUpd upd;
  upd.SetInstalled("Francais", 0x040C, kV1203);
  EXPECT_FALSE(upd.SaveInstalledList(dir_ / "missing" / "FLALL.SPK"));
  EXPECT_FALSE(upd.SaveInstalledList(dir_.Path()));
}

}  // namespace
}  // namespace ferrolite
