/*
 * Rebuilds the device from its snapshot and journal: LoadState gives the snapshot, ReadJournal the
 * entries tied to its sum, and each entry's command runs again through a DeviceModel whose fixed
 * clock is set to the host time the command first ran at.
 */
#include "emulator/model/device_store.h"

#include <memory>
#include <utility>

namespace korvane::emu {

LoadStateResult LoadDevice(const DeviceConfig &config, const std::string &path) {
  LoadStateResult loaded = LoadState(path);
  if (!loaded.ok()) return loaded;
  JournalReadResult journal = ReadJournal(path, loaded.sum);
  if (!journal.ok) {
    loaded.outcome = LoadStateResult::Outcome::kDamaged;
    loaded.error = journal.error;
    return loaded;
  }
  // With no entries the snapshot is returned untouched, without building a model.
  if (journal.entries.empty()) return loaded;

  auto clock = std::make_shared<FixedClock>(0);
  DeviceModel model(config, clock, std::move(loaded.state));
  int number = 0;
  for (const JournalEntry &entry : journal.entries) {
    ++number;
    clock->Set(entry.host_now);
    const std::string reply = model.Handle(entry.command);
    // Only commands the device took were written down.
    if (reply.compare(0, 3, "00/") != 0) {
      loaded.outcome = LoadStateResult::Outcome::kDamaged;
      loaded.error = JournalPath(path) + ": entry " + std::to_string(number) + " does not run again (" + reply + ")";
      return loaded;
    }
  }
  loaded.state = model.state();
  return loaded;
}

}  // namespace korvane::emu
