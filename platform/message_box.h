// The modal message box shown when the caller has set no handler: the system's
// own on Windows; elsewhere, where there is none, a line on stderr.
#pragma once

namespace korvane::platform {

inline constexpr unsigned kMessageBoxOk = 0;  // OK button, no icon, no owner

// Windows: MessageBoxA with no owner window; returns the button pressed.
// Elsewhere: writes "caption: text" in UTF-8 to stderr; returns 1 (OK).
int DefaultMessageBox(const char *text_cp1253, const char *caption_cp1253, unsigned flags);

}  // namespace korvane::platform
