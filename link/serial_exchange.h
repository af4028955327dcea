// One command over the serial line: enquiry, command frame, verified reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/result_codes.h"

namespace korvane::link {

inline constexpr std::size_t kReceiveBufferSize = 300;

ResultCode SerialExchange(int16_t port, std::string_view command, char *reply, std::size_t reply_size);

}  // namespace korvane::link
