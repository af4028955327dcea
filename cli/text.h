// Texts between the person at the terminal (UTF-8) and the device (Windows-1253).
#pragma once

#include <string>
#include <string_view>

namespace korvane::cli {

// Device bytes for the terminal; bytes the code page leaves undefined become U+FFFD.
std::string FromDevice(std::string_view cp1253);
// Typed text for the device; characters the code page lacks become '?'.
std::string ToDevice(std::string_view utf8);

// A text safe inside JSON double quotes.
std::string JsonEscape(std::string_view utf8);

}  // namespace korvane::cli
