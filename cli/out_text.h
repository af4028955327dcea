// A counted string of ours for the library to fill, freed when it goes out of scope.
#pragma once

#include <korvane.h>

#include <string>

namespace korvane::cli {

class OutText {
 public:
  OutText() : text_(SysAllocStringByteLen("", 0)) {}
  ~OutText() { SysFreeString(text_); }
  OutText(const OutText &) = delete;
  OutText &operator=(const OutText &) = delete;
  BSTR *out() { return &text_; }
  std::string bytes() const { return text_ ? std::string(text_, SysStringByteLen(text_)) : std::string(); }

 private:
  BSTR text_;
};

}  // namespace korvane::cli
