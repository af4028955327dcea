// The documents the killed signer signs: document n in its blocks, known to both sides.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvane::testing {

// Three to five blocks of varying length, the first naming the document, line ends included.
inline std::vector<std::string> DocumentBlocks(long n) {
  std::vector<std::string> blocks;
  char head[64];
  std::snprintf(head, sizeof head, "DOCUMENT %06ld\r\n", n);
  blocks.push_back(head);
  const int lines = 2 + static_cast<int>(n % 3);
  for (int i = 0; i < lines; ++i) {
    std::string block;
    const int items = static_cast<int>((n * 7 + i * 13) % 9) + 1;
    for (int k = 0; k < items; ++k) block += "ITEM " + std::to_string(k) + " 1.00\r\n";
    blocks.push_back(block);
  }
  blocks.push_back("TOTAL\r\n");
  return blocks;
}

inline std::string Document(long n) {
  std::string text;
  for (const std::string &block : DocumentBlocks(n)) text += block;
  return text;
}

}  // namespace korvane::testing
