// The optional conversion of code page 737 (DOS Greek) letters to Windows-1253
// that the automatic and whole-file flows apply to a block before it is sent and filed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::signing {

namespace detail {

constexpr std::array<uint8_t, 256> MakeConvertFlagTable() {
  std::array<uint8_t, 256> table{};
  auto mark = [&table](int first, int last) {
    for (int b = first; b <= last; ++b) table[static_cast<std::size_t>(b)] = 1;
  };
  mark(0x00, 0x08);
  mark(0x0B, 0x0B);
  mark(0x0E, 0x19);
  mark(0x1B, 0x1F);
  mark(0x7F, 0x7F);
  mark(0x81, 0xA0);
  mark(0xAD, 0xAD);
  mark(0xD2, 0xD2);
  mark(0xFF, 0xFF);
  return table;
}

constexpr std::array<uint8_t, 256> MakeCp737ToCp1253Table() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<uint8_t>(b);
  auto run = [&table](int first, int last, int to) {
    for (int b = first; b <= last; ++b) table[static_cast<std::size_t>(b)] = static_cast<uint8_t>(to + b - first);
  };
  run(0x80, 0x90, 0xC1);  // capitals alpha to rho
  run(0x91, 0x97, 0xD3);  // capitals sigma to omega
  run(0x98, 0xA8, 0xE1);  // small alpha to rho
  run(0xA9, 0xA9, 0xF3);  // small sigma
  run(0xAA, 0xAA, 0xF2);  // final sigma
  run(0xAB, 0xAF, 0xF4);  // small tau to omega
  constexpr std::pair<int, int> accented[] = {
      {0xE0, 0xF9}, {0xE1, 0xDC}, {0xE2, 0xDD}, {0xE3, 0xDE}, {0xE4, 0xFA}, {0xE5, 0xDF},
      {0xE6, 0xFC}, {0xE7, 0xFD}, {0xE8, 0xFB}, {0xE9, 0xFE}, {0xEA, 0xA2}, {0xEB, 0xB8},
      {0xEC, 0xB9}, {0xED, 0xBA}, {0xEE, 0xBC}, {0xEF, 0xBE}, {0xF0, 0xBF}, {0xF4, 0xDA},
      {0xF5, 0xDB}};
  for (const auto &[from, to] : accented) table[static_cast<std::size_t>(from)] = static_cast<uint8_t>(to);
  return table;
}

}  // namespace detail

// 1 where GreekConversion may replace the byte. Only the letters at 0x81-0xA0 and 0xAD
// among the code page 737 Greek letters are marked, so the rest pass unchanged.
inline constexpr std::array<uint8_t, 256> ConvertFlagTable = detail::MakeConvertFlagTable();

// Every code page 737 Greek letter to the same letter in Windows-1253; other bytes to themselves.
inline constexpr std::array<uint8_t, 256> Cp737ToCp1253Table = detail::MakeCp737ToCp1253Table();

constexpr uint8_t GreekConversion(uint8_t byte) {
  return ConvertFlagTable[byte] ? Cp737ToCp1253Table[byte] : byte;
}

// The block with GreekConversion applied to each byte when convert is true, else unchanged.
std::string GreekConversion(std::string_view block, bool convert);

}  // namespace korvane::signing
