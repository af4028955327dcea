// A caller's counted string for the tests: starts with a known text, freed at the end.
#pragma once

#include <string_view>

#include "link/counted_text.h"

namespace korvane::testing {

class OutString : public link::CountedText {
 public:
  explicit OutString(std::string_view initial = "unchanged") : CountedText(initial) {}
};

}  // namespace korvane::testing
