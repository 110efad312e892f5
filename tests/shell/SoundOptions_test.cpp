// Page 8's sound half (the stored choice, Play, "...", the sound at the end of a copy), the sound
// dialog with its preview, and the desktop player on a machine without an audio output.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "RecordingSound.h"
#include "shell/PG_Update.h"
#include "shell/SoundPlayer.h"
#include "shell/U_PlaySoundDlg.h"

namespace ferrolite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// A short mono 16-bit PCM wave file (a quarter second of a square wave near 440 Hz).
void WriteWave(const fs::path& path) {
  constexpr std::uint32_t kRate = 8000;
  constexpr std::uint32_t kSamples = kRate / 4;
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
  };
  const auto tag = [&bytes](const char* text) { bytes.append(text, 4); };
  tag("RIFF");
  put(36 + kSamples * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(kSamples * 2, 4);
  for (std::uint32_t i = 0; i < kSamples; ++i) put((i / 9) % 2 != 0 ? 0x2000U : 0xE000U, 2);
  std::ofstream(path, std::ios::binary) << bytes;
}

class SoundOptionsTest : public test::MainWindowTest {
 protected:
  std::unique_ptr<TFm_Main> WindowOnOptions() {
    auto window = MakeWindow();
    window->UseSoundOutput(sound_);
    window->show();
    window->GoToPage(TPage::Update);
    return window;
  }

  // A sound file in the test's own folder.
  fs::path Sound(const char* name) {
    const fs::path path = sounds_.Path() / name;
    WriteWave(path);
    return path;
  }

  test::TRecordingSound sound_;
  test::TempDir sounds_{"ferrolite-sounds"};
};

TEST_F(SoundOptionsTest, TheChoiceIsStoredWhenItNamesAFileAndComesBackAtTheNextStart) {
  const fs::path bell = Sound("bell.wav");
  {
    auto window = WindowOnOptions();
    Ui::PG_Update& page = window->PgUpdate->ui;
    EXPECT_FALSE(page.PG9_PlaySound->isChecked());
    EXPECT_FALSE(page.PG9_EditSound->isEnabled()) << "the file box follows the box ticked";
    EXPECT_FALSE(page.PG9_BrowseSound->isEnabled());
    QTest::mouseClick(page.PG9_PlaySound, Qt::LeftButton);
    EXPECT_TRUE(page.PG9_EditSound->isEnabled());
    EXPECT_TRUE(page.PG9_BrowseSound->isEnabled());
    page.PG9_EditSound->setFocus();
    QTest::keyClicks(page.PG9_EditSound, Q(bell));
    QTest::keyClick(page.PG9_EditSound, Qt::Key_Backspace);  // ".wa": half a name, not remembered
  }
  {
    auto window = WindowOnOptions();
    Ui::PG_Update& page = window->PgUpdate->ui;
    EXPECT_TRUE(page.PG9_PlaySound->isChecked());
    EXPECT_TRUE(page.PG9_EditSound->isEnabled());
    EXPECT_EQ(page.PG9_EditSound->text(), Q(bell));
    // An emptied box is remembered: the sound can be given up.
    page.PG9_EditSound->clear();
    page.PG9_PlaySound->click();
  }
  auto window = WindowOnOptions();
  Ui::PG_Update& page = window->PgUpdate->ui;
  EXPECT_FALSE(page.PG9_PlaySound->isChecked());
  EXPECT_FALSE(page.PG9_EditSound->isEnabled());
  EXPECT_EQ(page.PG9_EditSound->text(), QString());
}

TEST_F(SoundOptionsTest, PlayAndTheCompletionHookPlayOnlyAnExistingFile) {
  const fs::path bell = Sound("bell.wav");
  fs::create_directory(sounds_.Path() / "folder.wav");
  struct Case {
    const char* what;
    QString text;
    bool plays;
  };
  const std::array<Case, 4> cases{{
      {"existing file", Q(bell), true},
      {"missing file", Q(sounds_.Path() / "gone.wav"), false},
      {"empty box", QString(), false},
      {"a folder", Q(sounds_.Path() / "folder.wav"), false},
  }};
  auto window = WindowOnOptions();
  Ui::PG_Update& page = window->PgUpdate->ui;
  page.PG9_PlaySound->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sound_.Played.clear();
    page.PG9_EditSound->setText(c.text);
    QTest::mouseClick(page.PG9_BtPlaySound, Qt::LeftButton);
    QTest::mouseClick(page.PG9_BtPlaySound, Qt::LeftButton);  // a second press starts it again
    ASSERT_TRUE(window->PlayCompletionSound);
    window->PlayCompletionSound();
    EXPECT_EQ(sound_.Played, c.plays ? QStringList(3, c.text) : QStringList());
  }
}

TEST_F(SoundOptionsTest, BrowseStartsAtTheFileInTheBoxAndPutsTheChosenOneThere) {
  const fs::path bell = Sound("bell.wav");
  const fs::path gong = Sound("gong.wav");
  auto window = WindowOnOptions();
  Ui::PG_Update& page = window->PgUpdate->ui;
  page.PG9_PlaySound->setChecked(true);
  page.PG9_EditSound->setText(Q(bell));

  // Cancel leaves the box alone.
  QString startFolder;
  test::OnModal([&](QWidget& modal) {
    auto* dialog = qobject_cast<TOpenSoundDialog*>(&modal);
    ASSERT_NE(dialog, nullptr) << modal.metaObject()->className();
    startFolder = dialog->directory().absolutePath();
    EXPECT_EQ(dialog->selectedFiles(), QStringList{Q(bell)});
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select an audio file"));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("wav"));
    EXPECT_EQ(dialog->nameFilters().front(), QStringLiteral("Wave file (*.wav)"));
    dialog->reject();
  });
  QTest::mouseClick(page.PG9_BrowseSound, Qt::LeftButton);
  EXPECT_EQ(startFolder, Q(sounds_.Path()));
  EXPECT_EQ(page.PG9_EditSound->text(), Q(bell));
  EXPECT_GE(sound_.Stops, 1) << "closing the dialog stops its preview";

  test::OnModal([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    dialog.selectFile(Q(gong));
    static_cast<QDialog&>(dialog).accept();  // the file dialog's own accept checks the file
  });
  QTest::mouseClick(page.PG9_BrowseSound, Qt::LeftButton);
  EXPECT_EQ(page.PG9_EditSound->text(), Q(gong));
  auto next = WindowOnOptions();
  EXPECT_EQ(next->PgUpdate->ui.PG9_EditSound->text(), Q(gong)) << "the chosen file is stored";
}

TEST_F(SoundOptionsTest, TheDialogPreviewsTheSelectedFileFromAPanelAtTheTopRight) {
  const fs::path bell = Sound("bell.wav");
  TOpenSoundDialog dialog(nullptr, sound_, {"Title", "Wave file (*.wav)|*.wav", "Play", "Stop"});
  dialog.setDirectory(Q(sounds_.Path()));
  dialog.show();
  auto* play = dialog.findChild<QToolButton*>(QStringLiteral("MediaPlay_Play"));
  auto* stop = dialog.findChild<QToolButton*>(QStringLiteral("MediaPlay_Stop"));
  auto* panel = dialog.findChild<QWidget*>(QStringLiteral("InsertPanel"));
  ASSERT_TRUE(play != nullptr && stop != nullptr && panel != nullptr);
  EXPECT_FALSE(play->isEnabled()) << "nothing selected yet";

  // Top right: above the file list, its right edge near the dialog's.
  QApplication::processEvents();
  const QWidget* list = dialog.findChild<QWidget*>(QStringLiteral("listView"));
  ASSERT_NE(list, nullptr);
  const QRect box(panel->mapTo(&dialog, QPoint(0, 0)), panel->size());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_LT(box.bottom(), list->mapTo(&dialog, QPoint(0, 0)).y());
  EXPECT_GT(box.right(), dialog.width() - 40);

  emit dialog.currentChanged(Q(bell));
  ASSERT_TRUE(play->isEnabled());
  play->click();
  play->click();
  EXPECT_EQ(sound_.Played, QStringList(2, Q(bell)));
  const int stopsBefore = sound_.Stops;
  stop->click();
  EXPECT_EQ(sound_.Stops, stopsBefore + 1);

  for (const fs::path& other : {sounds_.Path() / "gone.wav", sounds_.Path()}) {
    SCOPED_TRACE(other.string());
    emit dialog.currentChanged(Q(other));
    EXPECT_FALSE(play->isEnabled());
    EXPECT_TRUE(dialog.PreviewFile().isEmpty());
  }
  const int stopsBeforeClose = sound_.Stops;
  dialog.reject();
  EXPECT_GT(sound_.Stops, stopsBeforeClose);
}

TEST(SoundDialogFilter, TurnsPairsIntoQtNameFilters) {
  struct Case {
    QString filter;
    QStringList expected;
  };
  const std::vector<Case> cases{
      {"Wave file (*.wav)|*.wav|MP3 file (*.mp3)|*.mp3|WMA file (*.wma)|*.wma|All (*.*)|*.*",
       {"Wave file (*.wav)", "MP3 file (*.mp3)", "WMA file (*.wma)", "All (*)"}},
      // The patterns shown are the ones that filter, whatever the name says.
      {"Sounds (*.wav)|*.wav;*.ogg ; *.flac", {"Sounds (*.wav *.ogg *.flac)"}},
      {"Plain|*.au", {"Plain (*.au)"}},
      // A broken translation: a name without patterns, a dangling name.
      {"Nothing|| Wave|*.wav|Dangling", {"Wave (*.wav)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.toStdString());
    EXPECT_EQ(QtNameFilters(c.filter), c.expected);
  }
}

// The offscreen test machines have no audio output: the player must say so at once and play
// nothing (the other way round, Qt's players never finish).
TEST(SoundPlayer, WithoutAnAudioOutputPlaysNothingAndReturnsAtOnce) {
  test::TempDir dir("ferrolite-player");
  const fs::path wave = dir.Path() / "bell.wav";
  WriteWave(wave);
  int asked = 0;
  TSoundPlayer player(nullptr, [&asked] {
    ++asked;
    return false;
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(player.Play(Q(wave)));
  EXPECT_FALSE(player.Play(Q(dir.Path() / "gone.wav")));
  player.Stop();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_EQ(asked, 1) << "a missing file is refused before the devices are asked";
  QTest::qWait(100);
  EXPECT_FALSE(player.Playing());
}

// The desktop's own answer: on a machine with an audio output the sound plays and a second Play
// starts it again; on one without, the real check keeps the player silent.
TEST(SoundPlayer, PlaysOnTheDesktopsOutputWhenThereIsOne) {
  test::TempDir dir("ferrolite-player");
  const fs::path wave = dir.Path() / "bell.wav";
  WriteWave(wave);
  const fs::path broken = dir.Path() / "broken.wav";
  std::ofstream(broken) << "not a sound";
  TSoundPlayer player;
  if (!TSoundPlayer::DesktopHasAudioOutput()) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(player.Play(Q(wave)));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(player.Playing());
    GTEST_SKIP() << "no audio output on this machine: the silent path was checked, playing was not";
  }
  ASSERT_TRUE(player.Play(Q(wave)));
  EXPECT_TRUE(test::WaitFor([&] { return player.Playing(); }, 5s));
  ASSERT_TRUE(player.Play(Q(wave)));
  EXPECT_TRUE(test::WaitFor([&] { return player.Playing(); }, 5s)) << "a second Play starts it again";
  player.Stop();
  EXPECT_FALSE(player.Playing());
  // A file the media layer cannot read is not heard, and the player stays usable.
  player.Play(Q(broken));
  EXPECT_TRUE(test::WaitFor([&] { return !player.Playing(); }, 5s));
  ASSERT_TRUE(player.Play(Q(wave)));
  EXPECT_TRUE(test::WaitFor([&] { return player.Playing(); }, 5s));
}

}  // namespace
}  // namespace ferrolite
