/*
 * Converts text between UTF-8 and Windows-1253 with iconv, and escapes text for JSON strings.
 * Conversion works through a fixed buffer; on a bad character it skips that character, appends a
 * replacement and carries on.
 */
#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace korvane::cli {
namespace {

// Counts by lead byte only: 0xF0 and up is 4, 0xE0 and up is 3, 0xC0 and up is 2. A stray
// continuation byte counts as 1.
std::size_t Utf8SequenceLength(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

// One unconvertible character costs one replacement, not the rest of the text.
std::string Convert(const char *to, const char *from, std::string_view input, std::string_view replacement,
                    bool input_is_utf8) {
  iconv_t cd = ::iconv_open(to, from);
  // If the converter cannot be opened, the input comes back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  char *in = const_cast<char *>(input.data());
  std::size_t in_left = input.size();
  char buffer[512];
  while (in_left > 0) {
    char *dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means the buffer filled up, so the loop goes on with a fresh buffer. Any other
    // error, including an incomplete sequence at the end, costs one character.
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    std::size_t skip = input_is_utf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
    // Keeps a lead byte near the end from skipping past the input.
    if (skip > in_left) skip = in_left;
    in += skip;
    in_left -= skip;
    out.append(replacement);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string FromDevice(std::string_view cp1253) { return Convert("UTF-8", "CP1253", cp1253, "\xEF\xBF\xBD", false); }

std::string ToDevice(std::string_view utf8) { return Convert("CP1253", "UTF-8", utf8, "?", true); }

std::string JsonEscape(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace korvane::cli
