/*
 * Helpers for device reply text: hex digit values, the three leading status fields, blank tests,
 * and turning slashes into spaces.
 */
#include "protocol/status_fields.h"

namespace korvane::protocol {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseStatusFields(std::string_view reply, int fields[3]) {
  // Eight characters cover three two-digit fields and the two separators between them; the
  // separators are not checked, so "00/0E/01" gives 0, 14 and 1.
  if (reply.size() < 8) return false;
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigitValue(reply[3 * i]);
    const int low = HexDigitValue(reply[3 * i + 1]);
    if (high < 0 || low < 0) return false;
    fields[i] = high * 16 + low;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string SlashesToSpaces(std::string_view reply) {
  std::string words(reply);
  for (char &c : words)
    if (c == '/') c = ' ';
  return words;
}

}  // namespace korvane::protocol
