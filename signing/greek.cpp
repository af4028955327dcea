/*
 * Copies a block and, when convert is true, maps each byte through the byte-wise GreekConversion.
 */
#include "signing/greek.h"

namespace korvane::signing {

std::string GreekConversion(std::string_view block, bool convert) {
  std::string converted(block);
  if (!convert) return converted;
  for (char &c : converted) c = static_cast<char>(GreekConversion(static_cast<uint8_t>(c)));
  return converted;
}

}  // namespace korvane::signing
