// Counted strings with the OLE layout: 32-bit byte length, data, zero terminator.
#pragma once

#include <cstdint>

namespace korvane::platform {

char *OleAllocByteLen(const char *bytes, uint32_t length);
int OleReAlloc(char **target, const char *source);
void OleFree(char *text);
uint32_t OleByteLen(const char *text);

}  // namespace korvane::platform
