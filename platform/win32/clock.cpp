#include "platform/clock.h"

#include <windows.h>

namespace korvane::platform {

uint32_t TickMs() { return GetTickCount(); }

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace korvane::platform
