#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "app/langtool/Commands.h"
#include "app/langtool/LangFileIo.h"
#include "app/langtool/LangText.h"
#include "app/langtool/StripedBmp.h"
#include "lang/FStorage_obj.h"
#include "lang/Lang_Obj.h"
#include "shell/MainTables.h"
#include "support/TempDir.h"
#include "util/Various_utils.h"

namespace ferrolite::langtool {
namespace {

namespace fs = std::filesystem;

// Every directory of this file is a langtool-XXXXXX.
class TempDir : public ferrolite::test::TempDir {
 public:
  TempDir() : ferrolite::test::TempDir("langtool") {}
};

constexpr std::string_view kSample = R"(# a sample pack
langid: 40c
name: "Français"
altname: "French"
subtitle: "Équipe"
notes: "première ligne"
notes: "  seconde  "
version: 1.2.3.4
charset: 0
font: "DejaVu Sans"
ime: ""
extravalue: -7
extratext1: "x"
extratext2: ""
flag: hstripes 000000 FFFFFF

[Fm_Main.Bt_Next]
caption: "&Suivant >"
shownhint: "Étape\nsuivante"

  [Fm_Main.Ts]
  item: " espace avant"
  item: "guillemets \" et \\ barre"
  item: ""
  item: "dernier "

[Fm_Main.Empty]
caption: ""
)";

TEST(LangToolText, BuildAndReadBackKeepEveryField) {
  TempDir dir;
  const LangFileText parsed = ParseText(kSample);
  WriteLangFile(parsed, dir / "out.SPK");
  const LangFileText read = ReadLangFile(dir / "out.SPK");

  EXPECT_EQ(read.Revision, 2);
  EXPECT_EQ(read.LangId, 0x040C);
  EXPECT_EQ(read.Name, "Français");
  EXPECT_EQ(read.Subtitle, "Équipe");
  EXPECT_EQ(read.Notes, (std::vector<std::string>{"première ligne", "  seconde  "}));
  EXPECT_EQ(read.TargetVersion, static_cast<std::uint32_t>(TextToVersion("1.2.3.4")));
  EXPECT_EQ(read.ExtraValue, -7);
  EXPECT_EQ(read.ExtraText1, "x");
  EXPECT_EQ(read.Font, "DejaVu Sans");
  EXPECT_EQ(read.Charset, 0);
  EXPECT_EQ(read.Flag, MakeStripedBmp(StripeDirection::Horizontal, std::array<std::uint32_t, 2>{0, 0xFFFFFF}));
  EXPECT_TRUE(read.AnyTranslated);

  // The component without a value is not written.
  ASSERT_EQ(read.Components.size(), 2U);
  const ComponentTexts& button = read.Components[0];
  EXPECT_EQ(button.Path, "Fm_Main.Bt_Next");
  EXPECT_EQ(button.Caption, "&Suivant >");
  EXPECT_EQ(button.Hint, "Étape\nsuivante");
  EXPECT_TRUE(button.ShowHint);
  EXPECT_FALSE(button.Items);
  EXPECT_EQ(read.Components[1].Items,
            (std::vector<std::string>{" espace avant", "guillemets \" et \\ barre", "", "dernier "}));

  // Printed and parsed again, the file is the same.
  const LangFileText again = ParseText(ToText(read, nullptr));
  EXPECT_EQ(again.Name, read.Name);
  EXPECT_EQ(again.Notes, read.Notes);
  EXPECT_EQ(again.Flag, read.Flag);
  EXPECT_EQ(again.TargetVersion, read.TargetVersion);
  ASSERT_EQ(again.Components.size(), 2U);
  EXPECT_EQ(again.Components[0].Hint, button.Hint);
  EXPECT_EQ(again.Components[1].Items, read.Components[1].Items);
}

TEST(LangToolText, ValuesAreStoredInTheCodePageAndTaggedTranslated) {
  TempDir dir;
  WriteLangFile(ParseText(kSample), dir / "out.SPK");
  TStorefile store;
  store.SetSignature(kLanguageSignature);
  store.SetFilename((dir / "out.SPK").string());
  store.SetReadOnly(true);
  store.Open();
  ASSERT_TRUE(store.Opened());
  EXPECT_EQ(store.RecordCount(), 13 + 2 * 4);
  std::int32_t head = 0;
  store.ReadInteger(head, true);
  EXPECT_EQ(head, 0x2040C);
  std::string text;
  store.ReadString(text, true);
  EXPECT_EQ(text,
            "Fran\xE7"
            "ais");  // Windows-1252
  store.SeekRecord(13);
  EXPECT_EQ(store.ReadString(text, true), langtag::kKeyBase + 2);
  EXPECT_EQ(store.ReadString(text, true), 1 | langtag::kTranslated);
  EXPECT_EQ(store.ReadString(text, true), 2 | langtag::kTranslated | langtag::kShowHint);
  EXPECT_EQ(store.ReadString(text, true), 0);
  EXPECT_EQ(store.ReadString(text, true), langtag::kKeyBase + 1);
  store.Next();
  store.Next();
  EXPECT_EQ(store.ReadString(text, true), 3 | langtag::kTranslated);
  EXPECT_EQ(text, " espace avant\r\nguillemets \" et \\ barre\r\n\r\ndernier ");
}

TEST(LangToolText, ReadsOldFilesWhoseKeysNameTheirKind) {
  TempDir dir;
  {
    TStorefile store;
    store.SetSignature(kLanguageSignature);
    store.SetFilename((dir / "old.SPK").string());
    store.Open();
    ASSERT_TRUE(store.Opened());
    const std::array<std::uint8_t, 2> id{0x0C, 0x04};  // identifier only: revision 0
    store.WriteBuffer(langtag::kId, id);
    for (const char* header : {"Fran\xE7"
                               "ais",
                               "French", "", ""})
      store.WriteString(langtag::kName, header);
    store.WriteBuffer(langtag::kFlag, {});
    store.WriteString(6, "F.Label");  // kinds 6-10: text, hint
    store.WriteString(0, "\xC9tiquette");
    store.WriteString(0, "");
    store.WriteString(11, "F.Combo");  // text, hint, items
    store.WriteString(0, "");
    store.WriteString(0, "Aide");
    store.WriteString(0, "un\r\ndeux");
    store.WriteString(12, "F.Ts");  // a message table's lines
    store.WriteString(0, "a\r\nb");
    store.WriteString(99, "F.Bare");  // any other kind: a key alone
    store.WriteString(13, "F.Menu");  // menu item: caption, hint
    store.WriteString(0, "&Fichier");
    store.WriteString(0, "");
  }
  const LangFileText old = ReadLangFile(dir / "old.SPK");
  EXPECT_EQ(old.Revision, 0);
  EXPECT_EQ(old.LangId, 0x040C);
  EXPECT_EQ(old.Name, "Français");
  ASSERT_EQ(old.Components.size(), 5U);
  EXPECT_EQ(old.Components[0].Caption, "Étiquette");
  EXPECT_FALSE(old.Components[0].Hint);
  EXPECT_FALSE(old.Components[1].Caption);
  EXPECT_EQ(old.Components[1].Hint, "Aide");
  EXPECT_EQ(old.Components[1].Items, (std::vector<std::string>{"un", "deux"}));
  EXPECT_EQ(old.Components[2].Items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(old.Components[3].Path, "F.Bare");
  EXPECT_EQ(old.Components[4].Path, "F.Menu");
  EXPECT_EQ(old.Components[4].Caption, "&Fichier");
}

TEST(LangToolText, MalformedInputNamesTheLine) {
  struct Case {
    std::string text;
    int line;
    std::string reason;
  };
  const std::string head = "langid: 1\nname: \"x\"\n";
  const std::vector<Case> cases{
      {"langid 1\n", 1, "key: value"},
      {"langid: 12345\n", 1, "langid"},
      {"name: \"x\n", 1, "closing double quote"},
      {"name: \"a\\qb\"\n", 1, "escape"},
      {"name: \"a\" b\n", 1, "after the closing"},
      {"name: x\n", 1, "double quotes"},
      {head + "name: \"y\"\n", 3, "twice"},
      {head + "bogus: 1\n", 3, "unknown header field"},
      {head + "version: 1.256.0.0\n", 3, "version"},
      {head + "charset: 256\n", 3, "charset"},
      {head + "flag: vstripes 0055A4 FFFFF\n", 3, "RRGGBB"},
      {head + "flag: bmp !!!\n", 3, "bmp"},
      {head + "caption: \"x\"\n", 3, "outside a component"},
      {head + "[A]\nitem: \"a\\nb\"\n", 4, "line break"},
      {head + "[A]\n[a]\n", 4, "twice"},
      {head + "[A]\nversion: 1\n", 4, "not a component value"},
      {head + "[A\n", 3, "[path]"},
      {"langid: 1\nname: \"Русский\"\ncharset: 0\n", 2, "code page"},
      {"name: \"x\"\n", 0, "no langid"},
  };
  for (const Case& c : cases) {
    try {
      ParseText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const LangToolError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(LangToolText, EnglishCommentsComeFromTheBaseFile) {
  const LangFileText base = ParseText("langid: 409\nname: \"English\"\n[F.Ts]\nitem: \"Yes\"\nitem: \"No\"\n");
  LangFileText french =
      ParseText("langid: 40C\nname: \"Français\"\n[F.ts]\nitem: \"Oui\"\nitem: \"Non\"\nitem: \"Plus\"\n");
  const std::string text = ToText(french, &base);
  EXPECT_NE(text.find("# en: \"Yes\"\nitem: \"Oui\"\n# en: \"No\"\nitem: \"Non\"\nitem: \"Plus\"\n"), std::string::npos)
      << text;
  EXPECT_EQ(ToText(french, nullptr).find("\n# en:"), std::string::npos);
  LangFileText english = base;
  english.AnyTranslated = false;  // a base file explains itself
  EXPECT_NE(ToText(english, nullptr).find("# en: \"No\"\nitem: \"No\"\n"), std::string::npos);
}

TEST(LangToolFlag, StripesLayoutAndLimits) {
  const std::array<std::uint32_t, 3> tricolour{0x0055A4, 0xFFFFFF, 0xEF4135};
  const std::vector<std::uint8_t> bmp = MakeStripedBmp(StripeDirection::Vertical, tricolour);
  const std::size_t rowSize = 64;  // 21 pixels x 3 bytes, padded to 4
  ASSERT_EQ(bmp.size(), 54 + rowSize * 14);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
  };
  EXPECT_EQ(le32(2), bmp.size());
  EXPECT_EQ(le32(10), 54U);
  EXPECT_EQ(le32(18), 21U);
  EXPECT_EQ(le32(22), 14U);
  EXPECT_EQ(bmp[28], 24);
  const auto pixel = [&](std::size_t row, std::size_t x) {
    const std::size_t at = 54 + row * rowSize + x * 3;
    return static_cast<std::uint32_t>(bmp[at + 2] << 16 | bmp[at + 1] << 8 | bmp[at]);
  };
  EXPECT_EQ(pixel(0, 0), 0x0055A4U);
  EXPECT_EQ(pixel(13, 6), 0x0055A4U);
  EXPECT_EQ(pixel(5, 7), 0xFFFFFFU);
  EXPECT_EQ(pixel(5, 13), 0xFFFFFFU);
  EXPECT_EQ(pixel(0, 14), 0xEF4135U);
  EXPECT_EQ(pixel(13, 20), 0xEF4135U);
  EXPECT_EQ(bmp[54 + 63], 0);  // padding

  // Horizontal stripes run from the top, which is the last row stored.
  const std::array<std::uint32_t, 2> two{0x111111, 0x222222};
  const std::vector<std::uint8_t> h = MakeStripedBmp(StripeDirection::Horizontal, two, 2, 2);
  EXPECT_EQ(h[54 + 8], 0x11);  // top row, first pixel (rows of 2 pixels take 8 bytes)
  EXPECT_EQ(h[54], 0x22);

  EXPECT_THROW(MakeStripedBmp(StripeDirection::Vertical, tricolour, 0, 14), std::invalid_argument);
  EXPECT_THROW(MakeStripedBmp(StripeDirection::Vertical, tricolour, 21, 257), std::invalid_argument);
  EXPECT_THROW(MakeStripedBmp(StripeDirection::Vertical, tricolour, 2, 14), std::invalid_argument);
  EXPECT_THROW(MakeStripedBmp(StripeDirection::Vertical, std::span<const std::uint32_t>{}), std::invalid_argument);
}

TEST(LangToolBase, ExportHoldsEveryWindowUntranslated) {
  TempDir dir;
  ASSERT_EQ(ExportBase(dir / "base.SPK"), kExitOk);
  const LangFileText base = ReadLangFile(dir / "base.SPK");
  EXPECT_FALSE(base.AnyTranslated);
  EXPECT_EQ(base.TargetVersion, static_cast<std::uint32_t>(TextToVersion(FERROLITE_TEST_VERSION)));
  EXPECT_EQ(base.Font, "DejaVu Sans");
  std::map<std::string, const ComponentTexts*> byPath;
  for (const ComponentTexts& c : base.Components) byPath[c.Path] = &c;
  const auto items = [](const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
  };
  const std::map<std::string, std::vector<std::string>> tables{
      {"Fm_Main.Ts", items(TsDesignTexts())},
      {"Fm_Main.TsCd", items(TsCdDesignTexts())},
      {"Fm_Main.Langues", items(TLangList().Items())},
  };
  for (const auto& [path, english] : tables) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(byPath.contains(path));
    EXPECT_EQ(byPath[path]->Items, english);
  }
  // The window's own controls; every component sits under one of the forms, a dialog as a form of
  // its own (not below the main window, which owns it).
  ASSERT_TRUE(byPath.contains("Fm_Main.Bt_Next"));
  EXPECT_EQ(byPath["Fm_Main.Bt_Next"]->Caption, "&Next >");
  const std::set<std::string> forms{"Fm_Main",     "LegalNag", "AboutBox",   "Frm_AspiPb",
                                    "FRM_Freezed", "Pinger",   "Frm_NetWait"};
  for (const auto& [path, texts] : byPath) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(forms.contains(path.substr(0, path.find('.'))));
    for (const std::string& form : forms) EXPECT_NE(path.rfind("Fm_Main." + form, 0), 0U);
  }
}

int RunTool(const std::string& args) {
  const int status = std::system((std::string(FERROLITE_LANGTOOL) + " " + args + " 2>/dev/null >/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LangToolCommand, ExitStatus) {
  TempDir dir;
  {
    std::ofstream(dir / "bad.txt") << "langid: 40C\nname: \"x\"\nflag: stars\n";
    std::ofstream(dir / "good.txt") << "langid: 40C\nname: \"x\"\n[F.Ts]\nitem: \"y\"\n";
  }
  const std::string d = (dir / "").string();
  EXPECT_EQ(RunTool("build " + d + "bad.txt " + d + "bad.SPK"), kExitBadInput);
  EXPECT_FALSE(fs::exists(dir / "bad.SPK"));
  EXPECT_EQ(RunTool("build " + d + "good.txt " + d + "good.SPK"), kExitOk);
  EXPECT_EQ(RunTool("to-text " + d + "good.SPK"), kExitOk);
  EXPECT_EQ(RunTool("to-text " + d + "good.txt"), kExitBadInput);  // not a language file
  EXPECT_EQ(RunTool("build " + d + "missing.txt " + d + "x.SPK"), kExitFailed);
  // Neither kind of input is waited for when it is a FIFO.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(RunTool("build " + d + "pipe " + d + "x.SPK"), kExitFailed);
  EXPECT_EQ(RunTool("to-text " + d + "pipe"), kExitFailed);
  EXPECT_FALSE(fs::exists(dir / "x.SPK"));
  EXPECT_EQ(RunTool("frobnicate"), kExitBadInput);
  EXPECT_EQ(RunTool("help"), kExitOk);
}

TEST(LangToolCommand, SiteFolderListsEveryPackUnderItsServerName) {
  TempDir dir;
  const fs::path packs = FERROLITE_PACK_DIR;
  const std::string french = (packs / "FL0000040C.SPK").string();
  const std::string english = (packs / "FL00000409.SPK").string();
  const fs::path site = dir / "site";
  ASSERT_EQ(RunTool("site " + site.string() + " " + french + " " + english), kExitOk);

  const auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::map<std::uint16_t, std::uint32_t> listed;
  for (const QString& line : QString::fromStdString(bytes(site / "FLALL.SPK")).split(u'\n', Qt::SkipEmptyParts)) {
    std::uint16_t id = 0;
    std::uint32_t version = 0;
    QString comment;
    ASSERT_TRUE(TLLUpd::ParseListLine(line, id, version, comment)) << line.toStdString();
    listed[id] = version;
  }
  EXPECT_EQ(listed,
            (std::map<std::uint16_t, std::uint32_t>{
                {0x040C, 0x00010000}, {0x0409, static_cast<std::uint32_t>(TextToVersion(FERROLITE_TEST_VERSION))}}));
  EXPECT_EQ(bytes(site / "FL0000040C.SPK"), bytes(french));
  EXPECT_EQ(bytes(site / "FL00000409.SPK"), bytes(english));

  // Two packs of one language, or a file that is not one, make no site.
  { std::ofstream(dir / "text.SPK") << "040C 01000000 \n"; }
  EXPECT_EQ(RunTool("site " + (dir / "two").string() + " " + french + " " + french), kExitBadInput);
  EXPECT_EQ(RunTool("site " + (dir / "bad").string() + " " + (dir / "text.SPK").string()), kExitBadInput);
  EXPECT_FALSE(fs::exists(dir / "bad" / "FLALL.SPK"));
}

}  // namespace
}  // namespace ferrolite::langtool
