// The Z closure and the Z files beside the signature archive: one file per closure holding the
// closure's word, written once and never rewritten.
#pragma once

#include <cstdint>

#include "link/result_codes.h"

namespace korvane::signing {

// Issues the closure ("x/0/0/") and writes its Z file in folder. Once the device has closed the
// day, every failure returns kArchiveWriteFailed, never a code that says nothing happened; a
// record whose texts cannot name the Z file has its closure word kept as "Z%04d_c.unfiled".
ResultCode AutoGetZ(int16_t port, const char *folder);

// Writes the Z file of the last closure (all 0) or of every closure down to 1 (all not 0),
// wherever it is missing. A Z file that cannot be created returns kArchiveUnavailable.
ResultCode AutoCheckZReport(int16_t port, const char *folder, int16_t all);

// "Z/", waiting out a busy device: *last_z receives the last closed Z number. A reply that does
// not start with a number in the device's range (0..32767) is refused with a message box and
// kUnsafeDeviceText, *last_z untouched.
ResultCode AskLastClosedZ(long *last_z);

}  // namespace korvane::signing
