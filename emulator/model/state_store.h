// The device's state on disk: a line-oriented text file with a version line
// first and a checksum line last, written atomically. A damaged or truncated
// file is reported, never taken for a fresh device: that would wipe fiscal data.
#pragma once

#include <string>

#include "emulator/model/device_state.h"

namespace korvane::emu {

struct LoadStateResult {
  enum class Outcome { kLoaded, kMissing, kDamaged, kUnreadable };
  Outcome outcome = Outcome::kUnreadable;
  DeviceState state;  // meaningful only when loaded
  std::string error;  // says what is wrong, with the path

  bool ok() const { return outcome == Outcome::kLoaded; }
};

// Text form of a state, and back. Parse errors name the line.
std::string SerializeState(const DeviceState &state);
LoadStateResult ParseState(const std::string &text);

// Writes a temporary file beside path, flushes it to disk, renames it over
// path and flushes the folder. False (with *error) when any step fails; the
// old file is then untouched.
bool SaveState(const DeviceState &state, const std::string &path, std::string *error = nullptr);
LoadStateResult LoadState(const std::string &path);

}  // namespace korvane::emu
