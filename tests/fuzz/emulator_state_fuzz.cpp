// The virtual device's state file: whatever it holds, the loader either refuses it or gives a
// state that saves to a file which loads back to the same state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/model/state_store.h"
#include "fuzz_check.h"

using korvane::emu::LoadStateResult;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const LoadStateResult loaded = korvane::emu::ParseState(text);
  if (!loaded.ok()) {
    FUZZ_CHECK(!loaded.error.empty());
    return 0;
  }
  const LoadStateResult again = korvane::emu::ParseState(korvane::emu::SerializeState(loaded.state));
  FUZZ_CHECK(again.ok() && again.state == loaded.state);
  return 0;
}
