// The device as its snapshot and journal left it: the journal's commands run
// again, in order, on the clock readings they first ran at.
#pragma once

#include <string>

#include "emulator/model/device_model.h"
#include "emulator/model/state_store.h"

namespace korvane::emu {

// outcome kMissing: no snapshot (a new device); kDamaged also when a journal
// entry does not run again as it first did.
LoadStateResult LoadDevice(const DeviceConfig &config, const std::string &path);

}  // namespace korvane::emu
