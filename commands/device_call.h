// The call convention around one command whose reply text nobody reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/result_codes.h"

namespace korvane::commands {

// Open a given port, exchange over the selected link, close it again.
ResultCode SendCommand(int16_t port, std::string_view command);

}  // namespace korvane::commands
