#include "platform/message_box.h"

#include <windows.h>

namespace korvane::platform {

// The system's own modal box; the texts are Windows-1253 bytes, which the A
// call shows as Greek on a Greek system.
int DefaultMessageBox(const char *text, const char *caption, unsigned flags) {
  return MessageBoxA(nullptr, text ? text : "", caption ? caption : "", flags);
}

}  // namespace korvane::platform
