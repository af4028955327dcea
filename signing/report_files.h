// The device's line report copied into two files beside the archive: the report's text lines
// and its last line (the report's signature). Both exports talk over the serial line only.
#pragma once

#include <cstdint>

#include "link/result_codes.h"

namespace korvane::signing {

// "A/", the lines ("Q/"), then "x/2/0/"; ends with the "END Z REPORT" message.
ResultCode ADHMEZReport(int16_t port, const char *folder);

// "x/2/1/1/1/", "A/", the lines ("Q/"), then "}/".
ResultCode OrvoZReportJ(int16_t port, const char *folder);

}  // namespace korvane::signing
