/*
 * Does nothing: dispatch never reports a quit, and PostQuit posts nothing.
 */
#include "platform/window_messages.h"

namespace korvane::platform {

bool DispatchOneWindowMessage(int *) { return false; }

void PostQuit(int) {}

}  // namespace korvane::platform
