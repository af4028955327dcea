/* The public header compiles as plain C, and its functions are callable from C. */
#include "korvane.h"

int korvane_c_api_check(void) {
  int16_t status = 0;
  BSTR text = SysAllocStringByteLen("C", 1);
  const uint32_t length = SysStringByteLen(text);
  SysFreeString(text);
  ConnType(0, "");
  return (int)length + (GetDeviceStatus(-1, &status) == 999 ? 0 : 100);
}
