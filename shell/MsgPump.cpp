#include "shell/MsgPump.h"

#include <utility>

namespace ferrolite {

TMsgPump::TMsgPump(QObject* parent) : QObject(parent), FTasks(new TUiTasks(this)) {}

void TMsgPump::Post(TPumpCode code, int value, QString text, std::any payload) {
  FTasks->Post([this, event = TPumpEvent{code, value, std::move(text), std::move(payload)}] { Dispatch(event); });
}

void TMsgPump::Register(TPumpCode code, Handler handler) { FHandlers[code] = std::move(handler); }

void TMsgPump::Dispatch(const TPumpEvent& event) const {
  const auto found = FHandlers.find(event.Code);
  if (found != FHandlers.end() && found->second) found->second(event);
}

}  // namespace ferrolite
