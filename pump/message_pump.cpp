#include "pump/message_pump.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "link/library_state.h"

namespace korvane::pump {

void PumpOneMessage() {
  // A caller with an event loop of its own says what one step is.
  if (void (*pump)(void) = State().hooks.message_pump) {
    pump();
    return;
  }
#ifdef _WIN32
  // One pending message of any window of this thread. A quit message is taken
  // off the queue and not dispatched.
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
#endif
}

}  // namespace korvane::pump
