#pragma once
// A sound output that takes the window's sounds down instead of playing them.
#include <QString>
#include <QStringList>

#include "shell/SoundPlayer.h"

namespace ferrolite::test {

class TRecordingSound final : public TSoundOutput {
 public:
  bool Play(const QString& file) override {
    Played << file;
    return true;
  }
  void Stop() override { ++Stops; }
  QStringList Played;
  int Stops = 0;
};

}  // namespace ferrolite::test
