#pragma once
// The hand-over from worker threads to the window: an engine event copies its values into a
// posted event of a registered type; the pump acts on it on the interface thread, in posting
// order. Nothing is dropped and no worker touches a widget.
#include <QEvent>
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <map>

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

class TPumpEvent final : public QEvent {
 public:
  // The registered event type (registered once, on first use).
  static QEvent::Type Type();

  TPumpEvent(TPumpCode code, int value, QString text, std::any payload);

  TPumpCode Code;
  int Value;
  QString Text;
  std::any Payload;
};

class TMsgPump final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const TPumpEvent&)>;

  explicit TMsgPump(QObject* parent = nullptr);

  // From any thread: the values are copied into the event now.
  void Post(TPumpCode code, int value = 0, QString text = {}, std::any payload = {});
  // On the interface thread: the action for a code (replaces an earlier one). Codes without an
  // action pass untouched.
  void Register(TPumpCode code, Handler handler);

 protected:
  void customEvent(QEvent* event) override;

 private:
  std::map<TPumpCode, Handler> FHandlers;
};

}  // namespace ferrolite
