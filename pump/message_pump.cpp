#include "pump/message_pump.h"

#include "link/library_state.h"

namespace korvane::pump {

void PumpOneMessage() {
  // POSIX has no thread message queue to peek at; the caller's event loop
  // decides what one step is.
  if (void (*pump)(void) = State().hooks.message_pump) pump();
}

}  // namespace korvane::pump
