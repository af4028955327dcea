// Out-strings: the caller's counted string, replaced by a copy of some bytes.
#pragma once

#include <string_view>

#include "korvane.h"

namespace korvane::link {

// Does nothing when target is null.
void SetOutString(BSTR *target, std::string_view bytes);

}  // namespace korvane::link
