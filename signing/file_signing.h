// Whole-file signing: one call opens a block, sends a file in blocks, closes the block and
// files the result (or, in recovery mode, only appends the new signature line).
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane.h"
#include "link/result_codes.h"

namespace korvane::signing {

ResultCode AutoSendSignatureFile(int16_t port, const char *file_name, const char *folder, int16_t convert_greek,
                                 BSTR *line, int16_t recovery);

}  // namespace korvane::signing
