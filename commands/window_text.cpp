/*
 * Sends a window's text to the handler the caller installed, and to the platform's default
 * whenever no handler is set.
 */
#include "commands/window_text.h"

#include "platform/window_text.h"

namespace korvane::commands {
namespace {

KorvaneWindowTextHandler handler = nullptr;

}  // namespace

void SetWindowTextHandler(KorvaneWindowTextHandler new_handler) { handler = new_handler; }

void ShowWindowText(void *window, const char *text) {
  if (handler) {
    handler(window, text);
  } else {
    platform::DefaultWindowText(window, text);
  }
}

}  // namespace korvane::commands
