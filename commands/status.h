// "?/": the device's status and its status flag.
#pragma once

#include <cstdint>

#include "link/result_codes.h"

namespace korvane::commands {

ResultCode GetDeviceStatus(int16_t port, int16_t *status);

}  // namespace korvane::commands
