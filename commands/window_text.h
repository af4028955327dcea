// Where RFLM's lines go: the caller's handler, or the platform's default for the window.
#pragma once

#include "korvane.h"

namespace korvane::commands {

// KorvaneSetWindowTextHandler; null goes back to the platform's default.
void SetWindowTextHandler(KorvaneWindowTextHandler handler);

void ShowWindowText(void *window, const char *text);

}  // namespace korvane::commands
