// The modal message box, for hosts without one: the default writes to stderr.
#pragma once

namespace korvane::platform {

inline constexpr unsigned kMessageBoxOk = 0;  // OK button, no icon, no owner

// Writes "caption: text" in UTF-8 to stderr; returns 1 (OK).
int DefaultMessageBox(const char *text_cp1253, const char *caption_cp1253, unsigned flags);

}  // namespace korvane::platform
