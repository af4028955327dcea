// Words of a device reply, and fixed positions and cuts of a caller's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::commands {

// The reply's words, "/" counting as a blank.
std::vector<std::string> ReplyWords(std::string_view reply);

// The word at index, or an empty text when the reply has fewer words.
std::string_view WordAt(const std::vector<std::string> &words, std::size_t index);

// Reads up to count decimal numbers in order, as "%ld %ld ..." would: stops at
// the first word that is not a number in 32-bit range. Returns how many were read.
std::size_t ScanNumbers(std::string_view reply, int32_t *const *out, std::size_t count);

// The text cut to at most limit bytes, never reading past limit.
std::string_view CutText(const char *text, std::size_t limit);

// True when the text has at least length bytes before its end.
bool HasLength(const char *text, std::size_t length);

// DD/MM/YYYY to DDMMYY and HH:MM:SS to HHMMSS, by character position without
// checking the characters; the caller makes sure of the length (HasLength).
inline constexpr std::size_t kDateTextLength = 10;
inline constexpr std::size_t kTimeTextLength = 8;
std::string ShortDate(const char *date);
std::string ShortTime(const char *time);

}  // namespace korvane::commands
