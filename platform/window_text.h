// Setting a window's text, synchronously: the window has handled it on return.
#pragma once

namespace korvane::platform {

// Where no caller handler is registered. On POSIX there are no windows to
// address, so the text goes nowhere.
void DefaultWindowText(void *window, const char *text_cp1253);

}  // namespace korvane::platform
