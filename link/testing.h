// Internal header for tests and benchmarks: reset the library and shorten its waits.
#pragma once

#include "link/library_state.h"

namespace korvane::testing {

// Closes every port and socket and puts the library back as it was at load.
void ResetLibraryState();

// The protocol's time-outs, for a test to scale down.
link::LinkTiming &MutableTiming();

}  // namespace korvane::testing
