// Counted strings laid out as OLE lays them out, so a caller frees ours with
// the same calls it would use on Windows.
#include "platform/ole_string.h"

#include <cstdlib>
#include <cstring>

namespace korvane::platform {

char *OleAllocByteLen(const char *bytes, uint32_t length) {
  // Length prefix, data, and two zero bytes (a wide terminator, as OLE leaves).
  auto *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + static_cast<std::size_t>(length) + 2));
  if (!block) return nullptr;
  std::memcpy(block, &length, sizeof length);
  char *data = block + sizeof(uint32_t);
  if (bytes) {
    std::memcpy(data, bytes, length);
  } else {
    std::memset(data, 0, length);
  }
  data[length] = '\0';
  data[length + 1] = '\0';
  return data;
}

int OleReAlloc(char **target, const char *source) {
  if (!target) return 0;
  const uint32_t length = source ? static_cast<uint32_t>(std::strlen(source)) : 0;
  char *copy = OleAllocByteLen(source, length);
  if (!copy) return 0;
  OleFree(*target);
  *target = copy;
  return 1;
}

void OleFree(char *text) {
  if (text) std::free(text - sizeof(uint32_t));
}

uint32_t OleByteLen(const char *text) {
  if (!text) return 0;
  uint32_t length = 0;
  std::memcpy(&length, text - sizeof(uint32_t), sizeof length);
  return length;
}

}  // namespace korvane::platform
