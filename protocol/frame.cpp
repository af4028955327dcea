/*
 * Builds and checks serial line frames; the checksum is an 8-bit wrapping byte sum kept modulo 100
 * and carried as two ASCII digits.
 */
#include "protocol/frame.h"

namespace korvane::protocol {

uint8_t FrameChecksum(std::string_view text) {
  uint8_t sum = 0;
  for (char c : text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  // "AB" sums to 131, so 31.
  return static_cast<uint8_t>(sum % 100);
}

std::string FrameChecksumDigits(std::string_view text) {
  const uint8_t value = FrameChecksum(text);
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string BuildFrame(std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + 4);
  frame.push_back(static_cast<char>(kStx));
  frame.append(text);
  frame.append(FrameChecksumDigits(text));
  frame.push_back(static_cast<char>(kEtx));
  return frame;
}

FrameCheck CheckFrameBody(std::string_view body, std::string_view *text, std::size_t min_length,
                          ChecksumDigits digits) {
  if (body.size() < min_length || body.size() < 2) return FrameCheck::kTooShort;
  const char tens = body[body.size() - 2];
  const char units = body[body.size() - 1];
  const std::string_view data = body.substr(0, body.size() - 2);
  // This is read as plain arithmetic before any digit test: "2;" gives 20 + 11 = 31, which matches
  // "AB" and passes under kValueOnly, while kDecimalOnly turns it down as kBadDigits. Because the
  // checksum is tested first, a mismatch is kBadChecksum whatever the characters are.
  const auto received = static_cast<uint8_t>((tens - '0') * 10 + (units - '0'));
  if (received != FrameChecksum(data)) return FrameCheck::kBadChecksum;
  if (digits == ChecksumDigits::kDecimalOnly && (tens < '0' || tens > '9' || units < '0' || units > '9'))
    return FrameCheck::kBadDigits;
  if (text) *text = data;
  return FrameCheck::kOk;
}

}  // namespace korvane::protocol
