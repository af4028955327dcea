// A caller's counted string for the tests: starts with a known text, freed at the end.
#pragma once

#include <string>
#include <string_view>

#include "korvane.h"

namespace korvane::testing {

class OutString {
 public:
  explicit OutString(std::string_view initial = "unchanged")
      : text_(SysAllocStringByteLen(initial.data(), static_cast<uint32_t>(initial.size()))) {}
  ~OutString() { SysFreeString(text_); }
  OutString(const OutString &) = delete;
  OutString &operator=(const OutString &) = delete;

  BSTR *out() { return &text_; }
  std::string str() const { return text_ ? std::string(reinterpret_cast<const char *>(text_), SysStringByteLen(text_)) : std::string(); }

 private:
  BSTR text_;
};

}  // namespace korvane::testing
