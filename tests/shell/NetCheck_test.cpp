// The version check: what the version file says, when a check is due, the check window against a
// real HTTPS server, and page 8's check controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "HttpsTestServer.h"
#include "MainWindowFixture.h"
#include "platform/C_ParamHolder.h"
#include "platform/Prompt.h"
#include "shell/Addresses.h"
#include "shell/NetPinger.h"
#include "shell/NetPollDue.h"
#include "shell/PG_Update.h"
#include "shell/Pinger.h"
#include "shell/VersionFile.h"

namespace ferrolite::test {
namespace {

using platform::PromptAnswer;

TEST(VersionFile, Verdicts) {
  struct Case {
    const char* body;
    const char* current;
    TVersionVerdict verdict;
    const char* version;
  };
  const std::array cases{
      Case{"3.0.1.2 - 2003/05/01\r\nnotes", "3.0.1.1", TVersionVerdict::Newer, "3.0.1.2"},
      Case{"3.0.1.1 - same\n", "3.0.1.1", TVersionVerdict::UpToDate, "3.0.1.1"},
      Case{"3.0.1.0\n", "3.0.1.1", TVersionVerdict::UpToDate, "3.0.1.0"},
      // The release outranks the build.
      Case{"3.0.2.0", "3.0.1.1023", TVersionVerdict::Newer, "3.0.2.0"},
      Case{"v3.0.1.2b - beta", " 3.0.1.1 ", TVersionVerdict::Newer, "v3.0.1.2b"},
      // Anything else is not a version file, whatever its status said.
      Case{"3.0.1.2\nline\nline\n<h1>404 not Found</h1>", "0.1", TVersionVerdict::NotFound, ""},
      Case{"<!DOCTYPE html>\n<html><body>Oops 3.0</body></html>", "0.1", TVersionVerdict::NotFound, ""},
      Case{"\n3.0.1.2", "0.1", TVersionVerdict::NotFound, ""},
      Case{"", "0.1", TVersionVerdict::NotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const TVersionAnswer answer = JudgeVersionFile(c.body, c.current);
    EXPECT_EQ(answer.Verdict, c.verdict);
    EXPECT_EQ(answer.Version, c.version);
  }
  // The eleventh line is not looked at.
  EXPECT_EQ(JudgeVersionFile("9.0\n2\n3\n4\n5\n6\n7\n8\n9\n10\n404 NOT FOUND", "1.0").Verdict, TVersionVerdict::Newer);
}

constexpr double kNow = 45000.5;  // 2023-03-15 12:00

std::array<std::uint8_t, 8> Date(double days) { return EncodeDayNumber(days); }

TEST(NetPollDue, DecisionOverStoredValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    TStoredPoll stored;
    bool due;
    bool autoPoll;
    int frequency;
  };
  const std::array cases{
      Case{"nothing stored", {}, true, true, 15},
      Case{"14 of 15 days", {1, 15, Date(kNow - 14)}, false, true, 15},
      Case{"15 of 15 days", {1, 15, Date(kNow - 15)}, true, true, 15},
      Case{"off, still due", {0, 15, Date(kNow - 20)}, true, false, 15},
      Case{"off, not due", {0, 30, Date(kNow - 20)}, false, false, 30},
      Case{"every start", {1, 0, Date(kNow)}, true, true, 0},
      Case{"no frequency stored", {std::nullopt, std::nullopt, Date(kNow - 10)}, false, true, 15},
      Case{"no date stored", {1, 3, std::nullopt}, true, true, 3},
      Case{"date not a number", {1, 15, Date(nan)}, true, true, 15},
      Case{"date infinite", {1, 15, Date(inf)}, true, true, 15},
      Case{"date beyond now and a period", {1, 15, Date(kNow + 16)}, true, true, 15},
      Case{"clock set back a little", {1, 15, Date(kNow + 1)}, false, true, 15},
      Case{"frequency out of range", {1, 100000, Date(kNow - 16)}, true, true, 15},
      Case{"negative frequency", {1, -5, Date(kNow - 14)}, false, true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDueDecision decision = DecideDue(c.stored, TPollSettings{}, kNow);
    EXPECT_EQ(decision.Due, c.due);
    EXPECT_EQ(decision.Settings.AutoPoll, c.autoPoll);
    EXPECT_EQ(decision.Settings.PingFrequency, c.frequency);
  }
}

TEST(NetPollDue, DayNumbersOfTheLocalCalendar) {
  EXPECT_EQ(ToDayNumber(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
  EXPECT_EQ(ToDayNumber(QDateTime(QDate(2000, 1, 1), QTime(18, 0))), 36526.75);
  // Stored little-endian: 1.0 is 00 00 00 00 00 00 F0 3F.
  EXPECT_EQ(EncodeDayNumber(1.0), (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(DecodeDayNumber(EncodeDayNumber(kNow)), kNow);
}

class NetPollStore : public ::testing::Test {
 protected:
  TParamHolder& Key() {
    key_.SetBaseKey("Software\\QAR\\Ferrolite\\net");
    key_.SetActive(true);
    return key_;
  }
  std::optional<double> StoredDate() {
    std::array<std::uint8_t, 8> bytes{};
    std::size_t capacity = bytes.size();
    if (Key().ReadBinary("LastPollDate", bytes, capacity) != 8) return std::nullopt;
    return DecodeDayNumber(bytes);
  }
  TempConfigDir config_;
  TParamHolder key_;
};

TEST_F(NetPollStore, DueRewritesTheThreeValuesNotDueWritesNothing) {
  ASSERT_TRUE(Key().WriteBinary("LastPollDate", Date(kNow - 14)));
  ASSERT_TRUE(Key().WriteInteger("PollFrequency", 15));
  EXPECT_FALSE(RunDueCheck(Key(), TPollSettings{}, kNow).Due);
  EXPECT_EQ(StoredDate(), kNow - 14);
  EXPECT_FALSE(Key().ValueExists("PollNet"));

  const TDueDecision due = RunDueCheck(Key(), TPollSettings{}, kNow + 1);
  EXPECT_TRUE(due.Due);
  EXPECT_EQ(StoredDate(), kNow + 1);
  EXPECT_EQ(Key().ReadInteger("PollNet", -1), 1);
  EXPECT_EQ(Key().ReadInteger("PollFrequency", -1), 15);
}

TEST_F(NetPollStore, ValuesOfTheWrongKindCountAsMissing) {
  ASSERT_TRUE(Key().WriteString("PollFrequency", "30"));
  ASSERT_TRUE(Key().WriteString("PollNet", "0"));
  const std::array<std::uint8_t, 4> shortDate{1, 2, 3, 4};
  ASSERT_TRUE(Key().WriteBinary("LastPollDate", shortDate));
  const TStoredPoll stored = ReadStoredPoll(Key());
  EXPECT_FALSE(stored.PollFrequency);
  EXPECT_FALSE(stored.PollNet);
  EXPECT_FALSE(stored.LastPollDate);
  EXPECT_TRUE(RunDueCheck(Key(), TPollSettings{}, kNow).Due);
  EXPECT_EQ(StoredDate(), kNow);
}

// The window with its check pointed at a local server that only this test trusts.
class NetCheckTest : public MainWindowTest {
 protected:
  static constexpr const char* kVersionPath = "/update/FlUpd.txt";

  void SetUp() override { ASSERT_TRUE(server_.Problem().isEmpty()) << server_.Problem().toStdString(); }

  void Open() {
    TParamHolder options;
    options.SetBaseKey(kOptionsKey);
    options.SetActive(true);
    ASSERT_TRUE(options.WriteString(kVersionFileUrl.Name, server_.Url(kVersionPath).toStdString()));
    ASSERT_TRUE(options.WriteString(kDownloadPage.Name, "https://example.org/download.htm"));
    window_ = MakeWindow();
    window_->NetOptions().ExtraCaCertificates = {server_.Certificate()};
    window_->NetOptions().UseSystemProxy = false;
    window_->OpenAddress = [this](const QString& address) {
      opened_.append(address);
      return true;
    };
    Pinger().Prompt = &prompt_;
    Pinger().CurrentVersion = QStringLiteral("3.0.1.1");
  }

  TPinger& Pinger() { return window_->NetPing().Window(); }
  QString NetText() { return Pinger().ui.Lb_NetVersion->text(); }
  // The check has an answer once Cancel has become Close.
  bool RunCheck() {
    window_->NetPing().CheckNow();
    return WaitFor([this] { return !Pinger().Http().Running(); });
  }

  HttpsTestServer server_;
  std::unique_ptr<TFm_Main> window_;
  // Answers Ok (the first button) unless a test pushes another answer.
  platform::ScriptedPrompt prompt_;
  QStringList opened_;
};

TEST_F(NetCheckTest, AnswersOfTheServer) {
  using Mode = HttpsTestServer::Behaviour;
  const QByteArray oversized = "3.0.1.2\n" + QByteArray(TPinger::kMaxVersionFileBytes, 'x');
  struct Case {
    const char* what;
    HttpsTestServer::Route route;
    QString shown;
    bool asked;
  };
  const QString notFound = QStringLiteral("NOT FOUND - Try again later");
  const std::array cases{
      Case{"newer", {200, "3.0.1.2 - 2026/12/01\r\n"}, "3.0.1.2", true},
      Case{"same", {200, "3.0.1.1 - 2026/11/01\r\n"}, "3.0.1.1 - No need to update", false},
      Case{"404 in the body", {200, "<p>\r\nError 404 Not Found\r\n"}, notFound, false},
      Case{"404 status", {404, "3.0.1.2\n"}, notFound, false},
      Case{"error page with 200", {200, "<html><body>Maintenance</body></html>", "text/html"}, notFound, false},
      Case{"closed mid-body",
           {200, "3.0.1.2 - " + QByteArray(4000, 'c'), "text/plain", Mode::CloseMidBody},
           notFound,
           false},
      Case{"oversized", {200, oversized}, notFound, false},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Serve(kVersionPath, c.route);
    const std::size_t askedBefore = prompt_.Asked().size();
    prompt_.Push(PromptAnswer::No);
    ASSERT_TRUE(RunCheck());
    EXPECT_EQ(NetText(), c.shown);
    EXPECT_EQ(Pinger().ui.Bt_Cancel->text(), QStringLiteral("Close"));
    EXPECT_TRUE(Pinger().ui.Bt_GetLatest->isEnabled());
    EXPECT_TRUE(Pinger().isVisible());
    EXPECT_EQ(prompt_.Asked().size(), askedBefore + (c.asked ? 1 : 0));
    // A result that needs nothing from the user closes itself; the question leaves it open.
    EXPECT_EQ(Pinger().Closer().isActive(), !c.asked);
    Pinger().ui.Bt_Cancel->click();
    EXPECT_FALSE(Pinger().isVisible());
  }
  ASSERT_FALSE(prompt_.Asked().empty());
  EXPECT_EQ(prompt_.Asked().front().text, "Newer version found on Internet.\nUpdate is recommended.");
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(NetCheckTest, NewerVersionAcceptedOpensTheDownloadPage) {
  Open();
  server_.Serve(kVersionPath, {200, "4.0.0.0\n"});
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(opened_, QStringList{"https://example.org/download.htm"});
  EXPECT_FALSE(Pinger().isVisible());
  EXPECT_TRUE(Pinger().ui.Lb_NetVersion->toolTip().contains(QStringLiteral("4.0.0.0")));
}

TEST_F(NetCheckTest, CloserHidesTheWindow) {
  Open();
  server_.Serve(kVersionPath, {200, "3.0.1.1\n"});
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(Pinger().Closer().interval(), 15000);
  ASSERT_TRUE(Pinger().Closer().isActive());
  QMetaObject::invokeMethod(&Pinger().Closer(), "timeout", Qt::DirectConnection);
  EXPECT_FALSE(Pinger().isVisible());
}

TEST_F(NetCheckTest, StalledServerCancelledAtOnceOrTimedOut) {
  Open();
  server_.Serve(kVersionPath, {200, "", "text/plain", HttpsTestServer::Behaviour::Stall});
  window_->NetPing().CheckNow();
  ASSERT_TRUE(WaitFor([this] { return server_.Hits(kVersionPath) == 1; }));
  EXPECT_EQ(Pinger().ui.Bt_Cancel->text(), QStringLiteral("Cancel"));
  ASSERT_TRUE(Pinger().Http().Running());
  Pinger().ui.Bt_Cancel->click();
  // No waiting for the server: the transfer ends and the window goes, with no result shown.
  EXPECT_TRUE(
      WaitFor([this] { return !Pinger().isVisible() && !Pinger().Http().Running(); }, std::chrono::milliseconds(500)));
  EXPECT_NE(NetText(), QStringLiteral("NOT FOUND - Try again later"));

  // Left alone, the stalled transfer ends at its time-out.
  window_->NetPing().CheckNow();
  ASSERT_TRUE(WaitFor([this] { return server_.Hits(kVersionPath) == 2; }));
  ASSERT_TRUE(Pinger().Http().IdleTimer().isActive());
  QMetaObject::invokeMethod(&Pinger().Http().IdleTimer(), "timeout", Qt::DirectConnection);
  ASSERT_TRUE(WaitFor([this] { return !Pinger().Http().Running(); }));
  EXPECT_EQ(NetText(), QStringLiteral("NOT FOUND - Try again later"));
  EXPECT_TRUE(Pinger().isVisible());
  EXPECT_TRUE(Pinger().Closer().isActive());
}

TEST_F(NetCheckTest, OptionsPageFollowsAndStoresTheCheckSettings) {
  {
    TParamHolder net;
    net.SetBaseKey("Software\\QAR\\Ferrolite\\net");
    net.SetActive(true);
    ASSERT_TRUE(net.WriteInteger("PollNet", 0));
    ASSERT_TRUE(net.WriteInteger("PollFrequency", 30));
  }
  Open();
  window_->show();  // a page's show handlers run once the window is up
  window_->GoToPage(TPage::Update);
  Ui::PG_Update& page = window_->PgUpdate->ui;
  EXPECT_FALSE(page.PG9_AutoCheck->isChecked());
  EXPECT_EQ(page.PG9_CheckDelay->value(), 30);
  EXPECT_FALSE(page.PG9_CheckDelay->isEnabled());
  EXPECT_EQ(page.PG9_CheckDelay->maximum(), 400);

  page.PG9_AutoCheck->click();
  EXPECT_TRUE(window_->NetPing().AutoPoll());
  EXPECT_TRUE(page.PG9_CheckDelay->isEnabled());
  page.PG9_CheckDelay->setValue(0);
  EXPECT_EQ(window_->NetPing().PingFrequency(), 0);
  TParamHolder net;
  net.SetBaseKey("Software\\QAR\\Ferrolite\\net");
  net.SetActive(true);
  EXPECT_EQ(net.ReadInteger("PollNet", -1), 1);
  EXPECT_EQ(net.ReadInteger("PollFrequency", -1), 0);

  // Checking now does not depend on the automatic check.
  page.PG9_AutoCheck->click();
  server_.Serve(kVersionPath, {200, "3.0.1.1\n"});
  page.PG9_CheckNow->click();
  ASSERT_TRUE(WaitFor([this] { return server_.Hits(kVersionPath) == 1 && !Pinger().Http().Running(); }));
  EXPECT_TRUE(Pinger().isVisible());
  EXPECT_EQ(NetText(), QStringLiteral("3.0.1.1 - No need to update"));

  QTest::mouseClick(page.PG9_LbURL, Qt::LeftButton);
  EXPECT_EQ(opened_, QStringList{QString::fromStdString(ReadAddress(kVendorSite))});
}

TEST_F(NetCheckTest, CheckAtStartOnlyWhenDue) {
  versionCheckAtStart_ = true;
  server_.Serve(kVersionPath, {200, "3.0.1.1\n"});
  Open();  // nothing stored: due
  EXPECT_TRUE(window_->NetPing().Due());
  EXPECT_EQ(server_.Hits(kVersionPath), 0);  // not before the window is up
  window_->show();
  ASSERT_TRUE(WaitFor([this] { return server_.Hits(kVersionPath) == 1 && !Pinger().Http().Running(); }));
  EXPECT_TRUE(Pinger().isVisible());
  window_.reset();

  // The date was stored: the next start within the period stays quiet.
  Open();
  EXPECT_FALSE(window_->NetPing().Due());
  window_->show();
  QTest::qWait(200);
  EXPECT_EQ(server_.Hits(kVersionPath), 1);
  EXPECT_FALSE(Pinger().isVisible());
}

}  // namespace
}  // namespace ferrolite::test
