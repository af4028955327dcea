// Greek texts stay readable UTF-8 in the source and become the Windows-1253
// bytes the device and message boxes use at compile time, here and only here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::text {

// A character outside the code page is not a constant expression: the build stops.
consteval uint8_t Cp1253Byte(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  // Capital alpha to small omega run in the same order in both (no capital final sigma).
  if (c >= 0x0391 && c <= 0x03CE && c != 0x03A2) return static_cast<uint8_t>(c - 0x0391 + 0xC1);
  switch (c) {
    case 0x0384: return 0xB4;  // tonos
    case 0x0385: return 0xA1;  // dialytika tonos
    case 0x0386: return 0xA2;  // Ά
    case 0x0388: return 0xB8;  // Έ
    case 0x0389: return 0xB9;  // Ή
    case 0x038A: return 0xBA;  // Ί
    case 0x038C: return 0xBC;  // Ό
    case 0x038E: return 0xBE;  // Ύ
    case 0x038F: return 0xBF;  // Ώ
    case 0x0390: return 0xC0;  // ΐ
    case 0x00A0: return 0xA0;  // no-break space
    case 0x00AB: return 0xAB;  // «
    case 0x00BB: return 0xBB;  // »
    case 0x00B0: return 0xB0;  // °
    case 0x2013: return 0x96;  // en dash
    case 0x2014: return 0x97;  // em dash
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x20AC: return 0x80;  // euro sign
  }
  throw "character outside Windows-1253";
}

// Writes the text's bytes and a zero from out[at]; returns the position after the zero.
consteval std::size_t EncodeCp1253(std::string_view utf8, char *out, std::size_t at) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
    if (extra > 3 || i + extra >= utf8.size()) throw "broken UTF-8";
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) throw "broken UTF-8";
      c = (c << 6) | (next & 0x3F);
    }
    out[at++] = static_cast<char>(Cp1253Byte(c));
    i += extra + 1;
  }
  out[at++] = '\0';
  return at;
}

template <std::size_t N>
struct Utf8Literal {
  char chars[N]{};
  consteval Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
};

template <std::size_t N>
consteval std::array<char, N> EncodeLiteral(const Utf8Literal<N> &text) {
  std::array<char, N> bytes{};
  EncodeCp1253(std::string_view(text.chars, N - 1), bytes.data(), 0);
  return bytes;
}

template <Utf8Literal Text>
inline constexpr auto kCp1253Bytes = EncodeLiteral(Text);

// Cp1253<"Λάθος">() is the zero-ended Windows-1253 form of the literal.
template <Utf8Literal Text>
constexpr const char *Cp1253() {
  return kCp1253Bytes<Text>.data();
}

}  // namespace korvane::text
