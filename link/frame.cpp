/*
 * Builds and checks serial frames (STX, text, two decimal checksum digits, ETX) and reads the
 * three hexadecimal status fields every reply opens with.
 */
#include "link/frame.h"

#include <cstdio>

namespace korvane::link {

uint8_t FrameChecksum(std::string_view text) {
  uint8_t sum = 0;
  // The sum wraps at 256 before the modulo: bytes summing to 300 keep 44, giving checksum 44.
  for (char c : text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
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

// '3' and '1' give 31; other characters give whatever the arithmetic yields, kept in 8 bits.
uint8_t ReceivedChecksum(char tens, char units) {
  return static_cast<uint8_t>((tens - '0') * 10 + (units - '0'));
}

FrameCheck CheckFrameBody(std::string_view body, std::string_view *text, std::size_t min_length) {
  if (body.size() < min_length || body.size() < 2) return FrameCheck::kTooShort;
  const char tens = body[body.size() - 2];
  const char units = body[body.size() - 1];
  const std::string_view data = body.substr(0, body.size() - 2);
  // The value is compared before the digits are checked, so a non-digit pair reports kBadChecksum
  // unless its value happens to match.
  if (ReceivedChecksum(tens, units) != FrameChecksum(data)) return FrameCheck::kBadChecksum;
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return FrameCheck::kBadDigits;
  if (text) *text = data;
  return FrameCheck::kOk;
}

namespace {

bool HexDigit(char c, int *value) {
  if (c >= '0' && c <= '9') *value = c - '0';
  else if (c >= 'A' && c <= 'F') *value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') *value = c - 'a' + 10;
  else return false;
  return true;
}

}  // namespace

bool ParseStatusFields(std::string_view reply, int fields[3]) {
  if (reply.size() < 8) return false;
  for (int i = 0; i < 3; ++i) {
    int high = 0, low = 0;
    // Fields sit three characters apart: "0E/01/00" reads 14, 1 and 0, and its 8 characters are
    // the fewest accepted.
    if (!HexDigit(reply[3 * i], &high) || !HexDigit(reply[3 * i + 1], &low)) return false;
    fields[i] = high * 16 + low;
  }
  return true;
}

}  // namespace korvane::link
