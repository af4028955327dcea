#include "pump/message_pump.h"

#include "link/library_state.h"
#include "platform/window_messages.h"

namespace korvane::pump {

void PumpOneMessage() {
  // A caller with an event loop of its own says what one step is.
  if (void (*pump)(void) = State().hooks.message_pump) {
    pump();
    return;
  }
  // Posting the quit again at once would have the next poll take it once more;
  // it goes back when the wait is over.
  int exit_code = 0;
  if (platform::DispatchOneWindowMessage(&exit_code)) {
    State().held_quit.held = true;
    State().held_quit.exit_code = exit_code;
  }
}

void RepostHeldQuit() {
  HeldQuit &quit = State().held_quit;
  if (!quit.held) return;
  quit.held = false;
  platform::PostQuit(quit.exit_code);
}

}  // namespace korvane::pump
