/*
 * Writes a fallback message on POSIX: caption and text, with null read as empty, go from
 * Windows-1253 to UTF-8 as one stderr line.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace korvane::platform {

int DefaultMessageBox(const char *text, const char *caption, unsigned) {
  const std::string line = Cp1253ToUtf8(caption ? caption : "") + ": " + Cp1253ToUtf8(text ? text : "") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace korvane::platform
