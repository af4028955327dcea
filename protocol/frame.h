// Serial line framing: STX, text, two checksum digits, ETX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::protocol {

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

// How the two received checksum characters are read. The device (and so the virtual device)
// wants two decimal digits; the host reads them as (c1 - '0') * 10 + (c2 - '0') kept in
// 8 bits and nothing more, and a till's driver must keep taking what it always took.
enum class ChecksumDigits { kDecimalOnly, kValueOnly };

// Checks a frame body (everything between STX and ETX, digits included).
// On success *text is the body without its two checksum digits.
enum class FrameCheck { kOk, kTooShort, kBadDigits, kBadChecksum };
FrameCheck CheckFrameBody(std::string_view body, std::string_view *text, std::size_t min_length = 3,
                          ChecksumDigits digits = ChecksumDigits::kDecimalOnly);

}  // namespace korvane::protocol
