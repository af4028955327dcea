/*
 * Puts the library back in its load-time state between tests, and hands tests the link's time-outs
 * so they can shorten the waits.
 */
#include "testing/library_reset.h"

#include "commands/window_text.h"
#include "link/message_box.h"
#include "link/sdnp.h"
#include "pump/message_pump.h"
#include "signing/signing_state.h"

namespace korvane::testing {

void ResetLibraryState() {
  LibraryState &s = State();
  // Ports are reset and the link closed while the old state still holds them, before the whole
  // state is replaced by a fresh one.
  for (auto &port : s.com_ports) port.reset();
  link::SdnpCloseLink();
  s = LibraryState{};
  signing::Flow() = signing::SigningState{};
  link::SetMessageBoxHandler(nullptr);
  commands::SetWindowTextHandler(nullptr);
  pump::ResetPump();
}

link::LinkTiming &MutableTiming() { return State().timing; }

}  // namespace korvane::testing
