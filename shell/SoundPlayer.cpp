#include "shell/SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <utility>

namespace ferrolite {

TSoundPlayer::TSoundPlayer(QObject* parent, std::function<bool()> hasAudioOutput)
    : QObject(parent), FHasAudioOutput(std::move(hasAudioOutput)) {
  if (!FHasAudioOutput) FHasAudioOutput = &TSoundPlayer::DesktopHasAudioOutput;
}

TSoundPlayer::~TSoundPlayer() { Stop(); }

bool TSoundPlayer::DesktopHasAudioOutput() { return !QMediaDevices::audioOutputs().isEmpty(); }

bool TSoundPlayer::Play(const QString& file) {
  Stop();
  if (!QFileInfo(file).isFile() || !FHasAudioOutput()) return false;
  if (FPlayer == nullptr) {
    FOutput = new QAudioOutput(this);
    FPlayer = new QMediaPlayer(this);
    FPlayer->setAudioOutput(FOutput);
    // A file the media layer cannot decode is not heard; the player is left ready for the next.
    connect(FPlayer, &QMediaPlayer::errorOccurred, FPlayer, &QMediaPlayer::stop);
  }
  // The default output of the moment: the user may have plugged headphones in since the last one.
  FOutput->setDevice(QMediaDevices::defaultAudioOutput());
  const QUrl source = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
  // The same source is not loaded again; stopping rewound it, so it starts from the beginning.
  if (FPlayer->source() != source) FPlayer->setSource(source);
  FPlayer->play();
  return true;
}

void TSoundPlayer::Stop() {
  if (FPlayer != nullptr) FPlayer->stop();
}

bool TSoundPlayer::Playing() const {
  return FPlayer != nullptr && FPlayer->playbackState() == QMediaPlayer::PlayingState;
}

}  // namespace ferrolite
