// The three status fields every device reply opens with.
#pragma once

#include <string>
#include <string_view>

namespace korvane::protocol {

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// Every reply opens with three status fields of two hexadecimal digits, each
// closed by "/"; the first is the device's result (0 success, 14 busy...).
// Reads the digits at offsets 0, 3 and 6; false when the text is shorter or
// a digit is not hexadecimal.
bool ParseStatusFields(std::string_view reply, int fields[3]);

// The blanks of C's scanning, which the reply's words are split at; bytes above 127 are
// Greek letters, never blanks.
bool IsBlank(char c);

// The reply's fields as words: every "/" becomes a space.
std::string SlashesToSpaces(std::string_view reply);

}  // namespace korvane::protocol
