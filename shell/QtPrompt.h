#pragma once
// The window's side of the engine's questions and sounds: message boxes with the asked icon and
// buttons (shown on the interface thread; a worker's question is posted there and waited for),
// and the desktop's bell.
#include <QObject>
#include <QString>

#include "platform/Beeper.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/UiPrompt.h"
#include "shell/UiTasks.h"

class QWidget;

namespace ferrolite {

// The application's event loop as the prompt sees it. Created on the interface thread.
class TQtUiLoop final : public platform::UiLoop {
 public:
  bool OnUiThread() const override;
  void Post(std::function<void()> task) override;

 private:
  TUiTasks FTasks;
};

// A message box, on the interface thread only.
class TMessageBoxPrompt final : public platform::Prompt {
 public:
  // `parent` (may be null) centres the boxes on it.
  explicit TMessageBoxPrompt(QWidget* parent = nullptr) : FParent(parent) {}
  void SetParent(QWidget* parent) { FParent = parent; }
  platform::PromptAnswer Ask(std::string_view text, std::string_view caption, platform::PromptIcon icon,
                             platform::PromptButtons buttons) override;

 private:
  QWidget* FParent;
};

// The desktop's bell; the frequency and duration of a PC speaker tone cannot be chosen there.
class TDesktopBeeper final : public platform::Beeper {
 public:
  void Beep(unsigned frequencyHz, platform::Millis duration) override;

 private:
  // The copy thread beeps at the end of a run: the beep is handed over like any other task.
  TUiTasks FTasks;
};

// The three together, safe from any thread: what the window puts into the engine's platform.
class TQtPrompt final : public platform::Prompt {
 public:
  explicit TQtPrompt(platform::Clock& clock, QWidget* parent = nullptr);
  platform::PromptAnswer Ask(std::string_view text, std::string_view caption, platform::PromptIcon icon,
                             platform::PromptButtons buttons) override;
  void SetParent(QWidget* parent) { FBoxes.SetParent(parent); }
  platform::UiPrompt& Ui() { return FUi; }

 private:
  TQtUiLoop FLoop;
  TMessageBoxPrompt FBoxes;
  platform::UiPrompt FUi;
};

}  // namespace ferrolite
