// Counted strings with the OLE layout: 32-bit byte length, data, zero terminator.
#pragma once

#include <cstdint>

#include "korvane.h"  // BSTR: OLE's own on Windows, the same layout in bytes elsewhere

namespace korvane::platform {

char *OleAllocByteLen(const char *bytes, uint32_t length);
// Replaces the caller's string at *target by a copy of source, as OLE's own
// reallocation does. 1 on success.
int OleReAlloc(BSTR *target, const char *source);
void OleFree(char *text);
uint32_t OleByteLen(const char *text);

}  // namespace korvane::platform
