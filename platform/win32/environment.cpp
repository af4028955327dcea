#include "platform/environment.h"

#include <windows.h>

namespace korvane::platform {

std::optional<std::string> GetEnvironment(const char *name) {
  char small[256];
  // An empty value also reads as 0 characters; only the error tells them apart.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableA(name, small, sizeof small);
  if (size == 0) {
    // Set but empty, or not set at all.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  if (size < sizeof small) return std::string(small, size);
  // Too long for the small buffer: size is what the value needs with its terminator.
  std::string value(size, '\0');
  const DWORD copied = GetEnvironmentVariableA(name, value.data(), size);
  if (copied == 0 || copied >= size) return std::nullopt;
  value.resize(copied);
  return value;
}

}  // namespace korvane::platform
