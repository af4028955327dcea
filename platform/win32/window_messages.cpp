/*
 * Takes the thread's window messages off the queue one at a time, and posts the quit that ends a
 * caller's loop.
 */
#include "platform/window_messages.h"

#include <windows.h>

namespace korvane::platform {

bool DispatchOneWindowMessage(int *exit_code) {
  MSG message;
  // With nothing queued this returns false at once instead of letting GetMessageA wait.
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return false;
  const BOOL got = GetMessageA(&message, nullptr, 0, 0);
  // WM_QUIT gives 0, and its wParam carries the code given to PostQuit.
  if (got == 0) {
    *exit_code = static_cast<int>(message.wParam);
    return true;
  }
  if (got < 0) return false;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return false;
}

void PostQuit(int exit_code) { PostQuitMessage(exit_code); }

}  // namespace korvane::platform
