// Out-strings are OLE's own counted strings, so a caller frees them with the
// OLE calls it already uses (a VB program's String, SysFreeString from C).
#include "platform/ole_string.h"

#include <windows.h>
#include <oleauto.h>

#include <cstring>

namespace korvane::platform {
namespace {

BSTR AsBstr(const char *text) { return reinterpret_cast<BSTR>(const_cast<char *>(text)); }

}  // namespace

char *OleAllocByteLen(const char *bytes, uint32_t length) {
  return reinterpret_cast<char *>(SysAllocStringByteLen(bytes, length));
}

// The caller's string is replaced by a byte-exact copy and its old string
// freed, which is what reallocating it means. SysReAllocString itself is not
// used: it copies in 16-bit units up to the first zero unit, so a text of odd
// length would come back one zero byte longer (a stray Chr(0) in a VB String).
int OleReAlloc(BSTR *target, const char *source) {
  if (!target) return 0;
  const UINT length = source ? static_cast<UINT>(std::strlen(source)) : 0;
  BSTR copy = SysAllocStringByteLen(source, length);
  if (!copy) return 0;
  SysFreeString(*target);
  *target = copy;
  return 1;
}

void OleFree(char *text) { SysFreeString(AsBstr(text)); }

uint32_t OleByteLen(const char *text) { return SysStringByteLen(AsBstr(text)); }

}  // namespace korvane::platform
