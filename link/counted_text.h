// A counted string owned by the library's own code (recovery's scratch line, the tests'
// out-strings): made with a text, freed when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane.h"

namespace korvane::link {

class CountedText {
 public:
  explicit CountedText(std::string_view initial = {})
      : text_(SysAllocStringByteLen(initial.data(), static_cast<uint32_t>(initial.size()))) {}
  ~CountedText() { SysFreeString(text_); }
  CountedText(const CountedText &) = delete;
  CountedText &operator=(const CountedText &) = delete;

  BSTR *out() { return &text_; }
  std::string str() const {
    return text_ ? std::string(reinterpret_cast<const char *>(text_), SysStringByteLen(text_)) : std::string();
  }

 private:
  BSTR text_;
};

}  // namespace korvane::link
