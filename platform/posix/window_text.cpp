/*
 * Setting a window's default text does nothing; both arguments are ignored.
 */
#include "platform/window_text.h"

namespace korvane::platform {

void DefaultWindowText(void *, const char *) {}

}  // namespace korvane::platform
