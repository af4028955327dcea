// Monotonic milliseconds and sleeping.
#pragma once

#include <cstdint>

namespace korvane::platform {

// Milliseconds from an arbitrary start; wraps like a 32-bit tick counter.
uint32_t TickMs();
void SleepMs(uint32_t ms);

}  // namespace korvane::platform
