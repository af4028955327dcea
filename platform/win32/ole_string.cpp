// Out-strings are OLE's own counted strings, so a caller frees them with the
// OLE calls it already uses (a VB program's String, SysFreeString from C).
#include "platform/ole_string.h"

#include <windows.h>
#include <oleauto.h>

namespace korvane::platform {
namespace {

BSTR AsBstr(const char *text) { return reinterpret_cast<BSTR>(const_cast<char *>(text)); }

}  // namespace

char *OleAllocByteLen(const char *bytes, uint32_t length) {
  return reinterpret_cast<char *>(SysAllocStringByteLen(bytes, length));
}

// OLE copies the source up to its first zero 16-bit unit: a text of odd length
// comes back with its zero terminator as one more byte.
int OleReAlloc(BSTR *target, const char *source) {
  return SysReAllocString(target, reinterpret_cast<const OLECHAR *>(source));
}

void OleFree(char *text) { SysFreeString(AsBstr(text)); }

uint32_t OleByteLen(const char *text) { return SysStringByteLen(AsBstr(text)); }

}  // namespace korvane::platform
