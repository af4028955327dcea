// Re-signing the open day's archived documents after the device lost its working memory.
#pragma once

#include <cstdint>

#include "link/result_codes.h"

namespace korvane::signing {

// The open day's folder under root is missing or holds no ".txt" file.
inline constexpr ResultCode kNothingToRecover = 65535;

// Sends every document file ("..._a.txt") of the open day's Z folder under root to the device
// again in recovery mode; each signature file gains the new signature line. A document that
// fails does not stop the others; the last document's result is returned.
ResultCode AutoSignerRecover(int16_t port, const char *root);

}  // namespace korvane::signing
