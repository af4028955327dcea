// Process environment lookups.
#pragma once

#include <optional>
#include <string>

namespace korvane::platform {

std::optional<std::string> GetEnvironment(const char *name);

}  // namespace korvane::platform
