#include "link/library_state.h"

#include "link/sdnp.h"
#include "link/testing.h"

namespace korvane {

LibraryState &State() {
  static LibraryState state;
  return state;
}

namespace testing {

void ResetLibraryState() {
  LibraryState &s = State();
  for (auto &port : s.com_ports) port.reset();
  link::SdnpCloseLink();
  s = LibraryState{};
}

link::LinkTiming &MutableTiming() { return State().timing; }

}  // namespace testing
}  // namespace korvane
