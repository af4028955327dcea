// The device's signatures: HMAC-SHA1 under the device key, as 40 uppercase hex characters.
#pragma once

#include <string>
#include <string_view>

namespace korvane::emu {

// Empty when the hash could not be computed.
std::string HmacSha1Hex(std::string_view key, std::string_view data);

}  // namespace korvane::emu
