#include "pump/message_pump.h"

#include "platform/window_messages.h"

namespace korvane::pump {
namespace {

struct PumpState {
  KorvaneMessagePump hook = nullptr;
  // A quit message the pump took off the caller's queue during a wait, to be posted again.
  bool quit_held = false;
  int quit_exit_code = 0;
};

PumpState &Pump() {
  static PumpState state;
  return state;
}

}  // namespace

void SetMessagePump(KorvaneMessagePump pump) { Pump().hook = pump; }

bool HasMessagePump() { return Pump().hook != nullptr; }

void PumpOneMessage() {
  // A caller with an event loop of its own says what one step is.
  if (KorvaneMessagePump hook = Pump().hook) {
    hook();
    return;
  }
  // Posting the quit again at once would have the next poll take it once more;
  // it goes back when the wait is over.
  int exit_code = 0;
  if (platform::DispatchOneWindowMessage(&exit_code)) {
    Pump().quit_held = true;
    Pump().quit_exit_code = exit_code;
  }
}

void RepostHeldQuit() {
  PumpState &s = Pump();
  if (!s.quit_held) return;
  s.quit_held = false;
  platform::PostQuit(s.quit_exit_code);
}

void ResetPump() { Pump() = PumpState{}; }

}  // namespace korvane::pump
