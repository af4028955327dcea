// The text of every result code the library hands back, for a person: a one-line
// message and what to do about it, in English or Greek, UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::commands {

enum class ResultLink { kSerial, kNetwork };

struct ResultText {
  std::string message;  // one line
  std::string action;   // lines joined by "\n"; empty when there is nothing to do
};

ResultText DescribeResult(uint16_t code, ResultLink link, bool greek);

// Copies text zero-ended into buffer, cut to size - 1 bytes at a character
// boundary; returns the text's full length. buffer may be NULL when size is 0.
uint32_t CopyUtf8(const std::string &text, char *buffer, uint32_t size);

}  // namespace korvane::commands
