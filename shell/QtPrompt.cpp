#include "shell/QtPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <utility>

namespace ferrolite {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

QMessageBox::Icon BoxIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::None:
      break;
    case PromptIcon::Information:
      return QMessageBox::Information;
    case PromptIcon::Warning:
      return QMessageBox::Warning;
    case PromptIcon::Error:
      return QMessageBox::Critical;
    case PromptIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok:
      break;
    case PromptButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::OkCancelRetry:
      return QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry;
    case PromptButtons::OkNo:
      return QMessageBox::Ok | QMessageBox::No;
    case PromptButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case PromptButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case PromptButtons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

PromptAnswer Answer(int button, PromptButtons buttons) {
  switch (button) {
    case QMessageBox::Ok:
      return PromptAnswer::Ok;
    case QMessageBox::Cancel:
      return PromptAnswer::Cancel;
    case QMessageBox::Yes:
      return PromptAnswer::Yes;
    case QMessageBox::No:
      return PromptAnswer::No;
    case QMessageBox::Retry:
      return PromptAnswer::Retry;
    case QMessageBox::Abort:
      return PromptAnswer::Abort;
    case QMessageBox::Ignore:
      return PromptAnswer::Ignore;
    default:
      break;
  }
  // The close box: Cancel where the set has it, else the set's "no" answer, else OK.
  switch (buttons) {
    case PromptButtons::OkCancel:
    case PromptButtons::OkCancelRetry:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel:
      return PromptAnswer::Cancel;
    case PromptButtons::OkNo:
    case PromptButtons::YesNo:
      return PromptAnswer::No;
    case PromptButtons::AbortRetryIgnore:
      return PromptAnswer::Abort;
    case PromptButtons::Ok:
      break;
  }
  return PromptAnswer::Ok;
}

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

bool TQtUiLoop::OnUiThread() const {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void TQtUiLoop::Post(std::function<void()> task) { FTasks.Post(std::move(task)); }

PromptAnswer TMessageBoxPrompt::Ask(std::string_view text, std::string_view caption, PromptIcon icon,
                                    PromptButtons buttons) {
  QMessageBox box(BoxIcon(icon), FromUtf8(caption), FromUtf8(text), BoxButtons(buttons), FParent);
  // Engine texts carry drive answers and file names: never rich text.
  box.setTextFormat(Qt::PlainText);
  return Answer(box.exec(), buttons);
}

void TDesktopBeeper::Beep(unsigned, platform::Millis) {
  FTasks.Post([] { QApplication::beep(); });
}

TQtPrompt::TQtPrompt(platform::Clock& clock, QWidget* parent) : FBoxes(parent), FUi(FLoop, FBoxes, clock) {}

PromptAnswer TQtPrompt::Ask(std::string_view text, std::string_view caption, PromptIcon icon, PromptButtons buttons) {
  return FUi.Ask(text, caption, icon, buttons);
}

}  // namespace ferrolite
