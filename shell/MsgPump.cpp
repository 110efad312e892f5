#include "shell/MsgPump.h"

#include <QCoreApplication>
#include <memory>
#include <utility>

namespace ferrolite {

QEvent::Type TPumpEvent::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TPumpEvent::TPumpEvent(TPumpCode code, int value, QString text, std::any payload)
    : QEvent(Type()), Code(code), Value(value), Text(std::move(text)), Payload(std::move(payload)) {}

TMsgPump::TMsgPump(QObject* parent) : QObject(parent) {}

void TMsgPump::Post(TPumpCode code, int value, QString text, std::any payload) {
  // Qt takes ownership of a posted event and keeps one queue per thread in posting order.
  auto event = std::make_unique<TPumpEvent>(code, value, std::move(text), std::move(payload));
  QCoreApplication::postEvent(this, event.release());
}

void TMsgPump::Register(TPumpCode code, Handler handler) { FHandlers[code] = std::move(handler); }

void TMsgPump::customEvent(QEvent* event) {
  if (event->type() != TPumpEvent::Type()) return QObject::customEvent(event);
  const auto& pumped = static_cast<const TPumpEvent&>(*event);
  const auto found = FHandlers.find(pumped.Code);
  if (found != FHandlers.end() && found->second) found->second(pumped);
}

}  // namespace ferrolite
