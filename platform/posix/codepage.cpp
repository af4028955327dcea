// Code pages through glibc's iconv.
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace korvane::platform {
namespace {

// Converts byte by byte on failure so that one unmappable character costs one
// replacement, not the rest of the text.
std::string Convert(const char *to, const char *from, std::string_view input, std::string_view replacement) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  out.reserve(input.size() * 2);
  char *in = const_cast<char *>(input.data());
  std::size_t in_left = input.size();
  char buffer[256];
  while (in_left > 0) {
    char *dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one input unit (a whole UTF-8 sequence when it is one).
      std::size_t skip = 1;
      if (std::string_view(from) == "UTF-8") {
        const auto lead = static_cast<unsigned char>(*in);
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (skip > in_left) skip = in_left;
      }
      in += skip;
      in_left -= skip;
      out.append(replacement);
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp1253ToUtf8(std::string_view bytes) { return Convert("UTF-8", "CP1253", bytes, "\xEF\xBF\xBD"); }
std::string Utf8ToCp1253(std::string_view text) { return Convert("CP1253", "UTF-8", text, "?"); }
std::string Utf8ToCp737(std::string_view text) { return Convert("CP737", "UTF-8", text, "?"); }

}  // namespace korvane::platform
