// The library's message boxes go to the caller's handler, or to the platform's default.
#pragma once

#include "korvane.h"

namespace korvane::link {

// KorvaneSetMessageBoxHandler; null goes back to the platform's default.
void SetMessageBoxHandler(KorvaneMessageBoxHandler handler);

// Windows-1253 text and caption; OK button, no icon, no owner. Returns the button pressed.
int ShowMessageBox(const char *text, const char *caption);

}  // namespace korvane::link
