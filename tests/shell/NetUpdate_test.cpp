// The language-update dialogs against a real HTTPS server serving a site folder made by
// ferrolite-langtool: refresh, install, and installs that must leave the old pack in place.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "HttpsTestServer.h"
#include "MainWindowFixture.h"
#include "lang/Lang_Obj.h"
#include "platform/C_ParamHolder.h"
#include "platform/Prompt.h"
#include "shell/Addresses.h"
#include "shell/F_NetUpd.h"
#include "shell/F_NetWait.h"
#include "shell/PG_ChooseLang.h"

namespace ferrolite::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPackDir = FERROLITE_PACK_DIR;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

QByteArray FileBytes(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

class NetUpdateTest : public MainWindowTest {
 protected:
  static constexpr const char* kPackPath = "/LANGPACK/FL0000040C.SPK";

  void SetUp() override {
    ASSERT_TRUE(server_.Problem().isEmpty()) << server_.Problem().toStdString();
    QProcess langtool;
    langtool.start(QStringLiteral(FERROLITE_LANGTOOL),
                   {"site", QString::fromStdString(site_.Path().string()),
                    QString::fromStdString((kPackDir / "FL0000040C.SPK").string()),
                    QString::fromStdString((kPackDir / "FL00000409.SPK").string())});
    ASSERT_TRUE(langtool.waitForFinished(60000));
    ASSERT_EQ(langtool.exitCode(), 0) << langtool.readAllStandardError().toStdString();
    server_.ServeFolder(QStringLiteral("/LANGPACK"), site_.Path());

    TParamHolder options;
    options.SetBaseKey(kOptionsKey);
    options.SetActive(true);
    ASSERT_TRUE(options.WriteString(kLanguagePacksUrl.Name, server_.Url("/LANGPACK").toStdString()));
    window_ = MakeWindow();
    window_->NetOptions().ExtraCaCertificates = {server_.Certificate()};
    window_->NetOptions().UseSystemProxy = false;
    Dialog().Prompt = &prompt_;
  }

  TFrm_NetUpdate& Dialog() { return window_->NetUpdate(); }
  fs::path Installed() const { return data_.Path() / "FL0000040C.SPK"; }
  bool Finished() {
    return WaitFor([this] { return !Dialog().Http().Running() && !Dialog().Wait().isVisible(); });
  }
  void Refresh() {
    Dialog().ui.Bt_Refresh->click();
    ASSERT_TRUE(Finished());
  }
  void ChooseFrench() {
    const QList<QListWidgetItem*> french =
        Dialog().ui.LB_Avail->findItems(QStringLiteral("French (Standard) (0.1.0.0)"), Qt::MatchExactly);
    ASSERT_EQ(french.size(), 1);
    french.front()->setSelected(true);
    ASSERT_TRUE(Dialog().ui.Bt_Install->isEnabled());
  }
  QString LastMessage() const {
    const auto asked = prompt_.Asked();
    return asked.empty() ? QString() : QString::fromStdString(asked.back().text);
  }

  HttpsTestServer server_;
  TempDir site_{"ferrolite-site"};
  std::unique_ptr<TFm_Main> window_;
  platform::ScriptedPrompt prompt_;
};

TEST_F(NetUpdateTest, InstallFromTheLanguagePageShowsTheNewLanguage) {
  window_->GoToPage(TPage::ChooseLang);
  ASSERT_EQ(window_->PgChooseLang->ui.PG8_LbLang->count(), 0);
  bool acted = false;
  OnModal([this, &acted](QWidget& modal) {
    acted = true;
    ASSERT_EQ(&modal, &Dialog());
    EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Automatic language update by Internet"));
    EXPECT_EQ(Dialog().ui.LB_Installed->count(), 0);
    Refresh();
    EXPECT_EQ(Dialog().ui.LB_Avail->count(), 2);
    EXPECT_FALSE(Dialog().ui.Bt_Install->isEnabled());
    ChooseFrench();
    EXPECT_EQ(Dialog().ui.LB_Installed->currentRow(), -1);
    Dialog().ui.Bt_Install->click();
    EXPECT_TRUE(Finished());
    EXPECT_EQ(LastMessage(), QStringLiteral("Update success"));
    EXPECT_EQ(Dialog().ui.LB_Installed->count(), 1);
    EXPECT_EQ(Dialog().ui.LB_Installed->item(0)->text(), QStringLiteral("Français[0.1.0.0]"));
    Dialog().ui.Bt_Close->click();
  });
  window_->PgChooseLang->ui.PG8_BtLangUpdate->click();
  ASSERT_TRUE(acted);
  EXPECT_EQ(ReadBytes(Installed()), ReadBytes(kPackDir / "FL0000040C.SPK"));
  EXPECT_FALSE(fs::exists(data_.Path() / "FL0000040C.NET"));
  ASSERT_EQ(window_->PgChooseLang->ui.PG8_LbLang->count(), 1);
  EXPECT_TRUE(window_->PgChooseLang->ui.PG8_LbLang->item(0)->text().startsWith(QStringLiteral("Français")));
}

TEST_F(NetUpdateTest, FailedInstallsLeaveTheOldPackInPlace) {
  using Mode = HttpsTestServer::Behaviour;
  // The old pack: the English one under the French name would not do, so the French pack itself,
  // and the server offers the same language again.
  fs::copy_file(kPackDir / "FL0000040C.SPK", Installed());
  ASSERT_TRUE(window_->Langues().ScanLanguages());  // as the language page does before the dialog
  const std::string old = ReadBytes(Installed());
  const QByteArray pack = FileBytes(kPackDir / "FL0000040C.SPK");
  struct Case {
    const char* what;
    HttpsTestServer::Route route;
    bool renameFails;
    const char* reason;
  };
  const std::array cases{
      Case{"damaged pack", {200, pack.left(pack.size() / 3)}, false, "not a language file"},
      Case{"error page with 200", {200, "<html><body>Sorry</body></html>", "text/html"}, false, "not a language file"},
      Case{"pack of another language", {200, FileBytes(kPackDir / "FL00000409.SPK")}, false, "language 0409"},
      Case{"404 status", {404, pack}, false, "HTTP 404"},
      Case{"closed mid-body", {200, pack, "application/octet-stream", Mode::CloseMidBody}, false, ""},
      Case{"rename refused", {200, pack}, true, "cannot rename"},
  };
  Dialog().show();
  Refresh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Serve(kPackPath, c.route);
    Dialog().Installer.Rename = [&c](const fs::path& from, const fs::path& to) {
      std::error_code ec;
      if (c.renameFails) return std::make_error_code(std::errc::permission_denied);
      fs::rename(from, to, ec);
      return ec;
    };
    ChooseFrench();
    Dialog().ui.Bt_Install->click();
    ASSERT_TRUE(Finished());
    const QString message = LastMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot establish the Internet connection.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << message.toStdString();
    EXPECT_EQ(prompt_.Asked().back().icon, platform::PromptIcon::Error);
    EXPECT_EQ(ReadBytes(Installed()), old);
    EXPECT_FALSE(fs::exists(data_.Path() / "FL0000040C.NET"));
    EXPECT_TRUE(Dialog().ui.Bt_Refresh->isEnabled());
    EXPECT_TRUE(Dialog().ui.Bt_Install->isEnabled());
    TLanguageRecord stillLoads;
    EXPECT_TRUE(stillLoads.LoadFromFile(Installed()));
    EXPECT_EQ(Dialog().ui.LB_Installed->count(), 1);
  }

  // The same language again, this time whole: it replaces the file and keeps the old one.
  server_.Serve(kPackPath, {200, pack});
  Dialog().Installer = TPackInstaller{};
  Dialog().ui.Bt_Install->click();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(LastMessage(), QStringLiteral("Update success"));
  EXPECT_EQ(ReadBytes(data_.Path() / "FL0000040C.BAK"), old);
  EXPECT_EQ(Dialog().ui.LB_Installed->count(), 1);
}

TEST_F(NetUpdateTest, RefreshFailuresKeepTheList) {
  Dialog().show();
  Refresh();
  ASSERT_EQ(Dialog().ui.LB_Avail->count(), 2);
  struct Case {
    const char* what;
    HttpsTestServer::Route route;
    const char* reason;
  };
  const std::array cases{
      Case{"404 status", {404, "0409 01000000 \n"}, "HTTP 404"},
      Case{"error page with 200", {200, "<html><body>Sorry</body></html>", "text/html"}, "not a list"},
      Case{"oversized", {200, QByteArray(TFrm_NetUpdate::kMaxListBytes + 1, ' ')}, "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Serve(QStringLiteral("/LANGPACK/FLALL.SPK"), c.route);
    Refresh();
    EXPECT_TRUE(LastMessage().contains(QLatin1String(c.reason))) << LastMessage().toStdString();
    EXPECT_EQ(Dialog().ui.LB_Avail->count(), 2);
    EXPECT_TRUE(Dialog().ui.LB_Avail->isEnabled());
  }

  // A stalled server: Cancel on the wait panel ends the transfer at once.
  server_.Serve(QStringLiteral("/LANGPACK/FLALL.SPK"), {200, "", "text/plain", HttpsTestServer::Behaviour::Stall});
  const int hits = server_.Hits(QStringLiteral("/LANGPACK/FLALL.SPK"));
  Dialog().ui.Bt_Refresh->click();
  ASSERT_TRUE(WaitFor([&] { return server_.Hits(QStringLiteral("/LANGPACK/FLALL.SPK")) == hits + 1; }));
  ASSERT_TRUE(Dialog().Wait().isVisible());
  EXPECT_EQ(Dialog().Wait().ui.Label1->text(),
            QStringLiteral("Please wait while the Internet connection is established. It might take some time..."));
  EXPECT_FALSE(Dialog().ui.Bt_Refresh->isEnabled());
  Dialog().Wait().ui.Bt_Cancel->click();
  EXPECT_TRUE(WaitFor([this] { return !Dialog().Http().Running() && !Dialog().Wait().isVisible(); },
                      std::chrono::milliseconds(500)));
  EXPECT_TRUE(LastMessage().contains(QLatin1String("cancelled")));
  EXPECT_EQ(Dialog().ui.LB_Avail->count(), 2);
  EXPECT_TRUE(Dialog().ui.Bt_Refresh->isEnabled());
}

}  // namespace
}  // namespace ferrolite::test
