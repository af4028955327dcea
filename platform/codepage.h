// Code page conversions for the edges that face a person or a file.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// Windows-1253 (Greek) bytes to UTF-8; bytes without a mapping become U+FFFD.
std::string Cp1253ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1253; characters without a mapping become '?'.
std::string Utf8ToCp1253(std::string_view text);
// UTF-8 to code page 737 (Greek DOS); characters without a mapping become '?'.
std::string Utf8ToCp737(std::string_view text);

}  // namespace korvane::platform
