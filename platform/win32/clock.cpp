#include "platform/clock.h"

#include <windows.h>

namespace korvane::platform {

// Milliseconds of the performance counter, cut to 32 bits so that they wrap as
// GetTickCount does. GetTickCount itself moves in steps of 10 to 16 ms, which
// would let a 40 ms wait end after 25 ms; the library's waits keep their length.
uint32_t TickMs() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);  // cannot fail since Windows XP
  const auto ticks = static_cast<unsigned long long>(now.QuadPart);
  const auto per_second = static_cast<unsigned long long>(frequency);
  return static_cast<uint32_t>((ticks / per_second) * 1000u + (ticks % per_second) * 1000u / per_second);
}

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace korvane::platform
