#pragma once
// The hand-over from worker threads to the window: an engine event copies its values into a
// message; the pump acts on it on the interface thread, in posting order. Nothing is dropped and
// no worker touches a widget.
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <map>

#include "shell/UiTasks.h"

namespace ferrolite {

enum class TPumpCode : int {
  Freeze = 541,           // value 1 = frozen, 0 = control regained
  DiscInfo = 542,         // payload: the monitor's disc report
  MethodChange = 543,     // value: method index
  ImageReady = 544,       // the job's TOC file is written
  ExtractionEnd = 10789,  // value 1 = success
  Status = 10792,         // text: the status line
  ReadError = 10793,      // value: bad sector count
  SpeedChange = 10794,    // value: speed in kB/s
};

// One notification, with the values copied when it was posted.
struct TPumpEvent {
  TPumpCode Code;
  int Value = 0;
  QString Text;
  std::any Payload;
};

class TMsgPump final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const TPumpEvent&)>;

  explicit TMsgPump(QObject* parent = nullptr);

  // From any thread.
  void Post(TPumpCode code, int value = 0, QString text = {}, std::any payload = {});
  // On the interface thread: the action for a code (replaces an earlier one). Codes without an
  // action pass untouched.
  void Register(TPumpCode code, Handler handler);

 private:
  void Dispatch(const TPumpEvent& event) const;

  TUiTasks* FTasks;
  std::map<TPumpCode, Handler> FHandlers;
};

}  // namespace ferrolite
