/*
 * Hands each message box to the process-wide handler when one is set, else to the platform's
 * default; both get text, caption and the OK button.
 */
#include "link/message_box.h"

#include "platform/message_box.h"

namespace korvane::link {
namespace {

KorvaneMessageBoxHandler handler = nullptr;

}  // namespace

void SetMessageBoxHandler(KorvaneMessageBoxHandler new_handler) { handler = new_handler; }

int ShowMessageBox(const char *text, const char *caption) {
  if (handler) return handler(text, caption, platform::kMessageBoxOk);
  return platform::DefaultMessageBox(text, caption, platform::kMessageBoxOk);
}

}  // namespace korvane::link
