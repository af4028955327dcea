#include "link/message_box.h"

#include "link/library_state.h"
#include "platform/message_box.h"

namespace korvane::link {

int ShowMessageBox(const char *text, const char *caption) {
  if (auto handler = State().hooks.message_box) return handler(text, caption, platform::kMessageBoxOk);
  return platform::DefaultMessageBox(text, caption, platform::kMessageBoxOk);
}

}  // namespace korvane::link
