// Base64 with the standard alphabet and "=" padding, no line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::protocol {

std::string Base64Encode(std::string_view bytes);
// nullopt for text that is not well-formed base64 (bad character, length or padding).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace korvane::protocol
