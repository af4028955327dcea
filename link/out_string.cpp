#include "link/out_string.h"

#include <string>

#include "platform/ole_string.h"

namespace korvane::link {

void SetOutString(BSTR *target, std::string_view bytes) {
  if (!target) return;
  // A temporary counted string, copied into the caller's and freed: the
  // caller's string is reallocated, never replaced behind its back.
  char *temporary = platform::OleAllocByteLen(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!temporary) return;
  platform::OleReAlloc(target, temporary);
  platform::OleFree(temporary);
}

}  // namespace korvane::link
