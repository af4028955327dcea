/*
 * Reads an environment variable: unset gives nullopt, and set but empty gives an empty string.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace korvane::platform {

std::optional<std::string> GetEnvironment(const char *name) {
  const char *value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace korvane::platform
