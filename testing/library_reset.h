// For tests and benchmarks only (the korvane_testing library; never in the shipped one):
// put the whole library back as it was at load, and shorten its waits.
#pragma once

#include "link/library_state.h"
#include "link/timing.h"

namespace korvane::testing {

// Closes every port and socket, drops the signing flow's document and every hook.
void ResetLibraryState();

// The protocol's time-outs, for a test to scale down.
link::LinkTiming &MutableTiming();

}  // namespace korvane::testing
