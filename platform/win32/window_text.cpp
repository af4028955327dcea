#include "platform/window_text.h"

#include <windows.h>

namespace korvane::platform {

// Synchronous: SendMessageA returns once the window procedure has taken the text.
void DefaultWindowText(void *window, const char *text) {
  SendMessageA(static_cast<HWND>(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

}  // namespace korvane::platform
