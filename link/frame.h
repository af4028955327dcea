// Serial line framing shared by the library, the virtual device and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::link {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;

// Byte sum with 8-bit wrap, taken modulo 100: the value the two digits carry.
uint8_t FrameChecksum(std::string_view text);

// The two ASCII decimal digits of FrameChecksum, tens first.
std::string FrameChecksumDigits(std::string_view text);

// STX, text, checksum digits, ETX. Commands and replies share this shape.
std::string BuildFrame(std::string_view text);

// Checks a frame body (everything between STX and ETX, digits included).
// On success *text is the body without its two checksum digits.
enum class FrameCheck { kOk, kTooShort, kBadDigits, kBadChecksum };
FrameCheck CheckFrameBody(std::string_view body, std::string_view *text, std::size_t min_length = 3);

// The value the two received digits stand for, computed the way the host
// always has: (d1 - '0') * 10 + (d2 - '0') kept in 8 bits, no digit check.
uint8_t ReceivedChecksum(char tens, char units);

// Every reply opens with three status fields of two hexadecimal digits, each
// closed by "/"; the first is the device's result (0 success, 14 busy...).
// Reads the digits at offsets 0, 3 and 6; false when the text is shorter or
// a digit is not hexadecimal.
bool ParseStatusFields(std::string_view reply, int fields[3]);

}  // namespace korvane::link
