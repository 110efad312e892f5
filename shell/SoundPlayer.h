#pragma once
// Sound files played for the user: the completion sound and the sound dialog's preview. One sound
// at a time; playing never blocks, and a file that cannot be played is simply not heard.
#include <QObject>
#include <QString>
#include <functional>

class QAudioOutput;
class QMediaPlayer;

namespace ferrolite {

// What the window and the sound dialog play through (tests put a recorder in its place).
class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  // Stops whatever plays, then starts `file` from its beginning without waiting for it to end.
  // False when nothing was started: no such file, or nowhere to play it.
  virtual bool Play(const QString& file) = 0;
  virtual void Stop() = 0;
};

// Qt Multimedia's player on the desktop's default audio output. The player is made on the first
// sound, and only when the machine has an audio output: without one Qt's players never finish.
class TSoundPlayer final : public QObject, public TSoundOutput {
  Q_OBJECT

 public:
  // `hasAudioOutput` is asked before every sound (a device may come and go); by default the
  // desktop's list of audio outputs decides.
  explicit TSoundPlayer(QObject* parent = nullptr, std::function<bool()> hasAudioOutput = {});
  ~TSoundPlayer() override;
  TSoundPlayer(const TSoundPlayer&) = delete;
  TSoundPlayer& operator=(const TSoundPlayer&) = delete;

  bool Play(const QString& file) override;
  void Stop() override;
  // True while a sound is being played (false once it ends or fails).
  bool Playing() const;

  static bool DesktopHasAudioOutput();

 private:
  std::function<bool()> FHasAudioOutput;
  QAudioOutput* FOutput = nullptr;
  QMediaPlayer* FPlayer = nullptr;
};

}  // namespace ferrolite
