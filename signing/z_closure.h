// The Z closure and the Z files beside the signature archive: one file per closure holding the
// closure's word, written once and never rewritten.
#pragma once

#include <cstdint>

#include "link/result_codes.h"

namespace korvane::signing {

// Issues the closure ("x/0/0/") and writes its Z file in folder.
ResultCode AutoGetZ(int16_t port, const char *folder);

// Writes the Z file of the last closure (all 0) or of every closure down to 1 (all not 0),
// wherever it is missing.
ResultCode AutoCheckZReport(int16_t port, const char *folder, int16_t all);

// "Z/", waiting out a busy device: *last_z receives the last closed Z number (0 when the reply
// holds no number).
ResultCode AskLastClosedZ(long *last_z);

}  // namespace korvane::signing
