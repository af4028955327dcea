// The device's state on disk: a snapshot, a line-oriented text file with a
// version line first and a checksum line last, written atomically; and beside
// it a journal of the commands that changed the state since, each appended and
// flushed before the device answers. A damaged or truncated file is reported,
// never taken for a fresh device: that would wipe fiscal data.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "emulator/model/device_state.h"

namespace korvane::emu {

struct LoadStateResult {
  enum class Outcome { kLoaded, kMissing, kDamaged, kUnreadable };
  Outcome outcome = Outcome::kUnreadable;
  DeviceState state;  // meaningful only when loaded
  std::string error;  // says what is wrong, with the path
  std::string sum;    // the snapshot's checksum, which its journal names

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

// The temporary file a save writes first, and the journal, beside the snapshot.
std::string SavingPath(const std::string &path);
std::string JournalPath(const std::string &path);

// One command that changed the state, with the host clock's reading when it ran.
struct JournalEntry {
  std::time_t host_now = 0;
  std::string command;
};

struct JournalReadResult {
  bool ok = false;
  std::vector<JournalEntry> entries;
  std::string error;
};
// The entries of the journal that belongs to the snapshot with checksum `sum`.
// No journal, or one left from an older snapshot, has none. A torn last line
// was never acknowledged and is left out; damage anywhere else is an error.
JournalReadResult ReadJournal(const std::string &path, const std::string &sum);

// The journal being written: one line per command, flushed before the answer.
class StateJournal {
 public:
  explicit StateJournal(std::string path) : path_(std::move(path)) {}
  ~StateJournal();
  StateJournal(const StateJournal &) = delete;
  StateJournal &operator=(const StateJournal &) = delete;

  // Saves `state` as the snapshot and starts an empty journal bound to it.
  bool Compact(const DeviceState &state, std::string *error);
  // Appends one entry and flushes it; on failure the journal is left as it was.
  bool Append(std::time_t host_now, std::string_view command, std::string *error);
  // Bytes in the journal; the device compacts when it grows large.
  off_t size() const { return size_; }

 private:
  std::string path_;
  int fd_ = -1;
  off_t size_ = 0;
};

}  // namespace korvane::emu
