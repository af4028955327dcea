// Command texts the virtual device is sent, one per line of the input, on a clock that moves
// a minute between them: every reply keeps the envelope "SS/FF/00/", and a state it ends in
// saves and loads back whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/model/device_model.h"
#include "emulator/model/state_store.h"
#include "fuzz_check.h"

namespace emu = korvane::emu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto clock = std::make_shared<emu::FixedClock>(1741944600);
  emu::DeviceConfig config;
  config.max_block_bytes = 4096;  // a fuller block in fewer inputs
  emu::DeviceModel model(config, clock);
  std::string_view input(reinterpret_cast<const char *>(data), size);
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string reply = model.Handle(input.substr(0, end));
    FUZZ_CHECK(reply.size() >= 9 && reply[2] == '/' && reply[5] == '/' && reply.compare(6, 3, "00/") == 0);
    input.remove_prefix(std::min(end + 1, input.size()));
    clock->Advance(60);
  }
  const emu::LoadStateResult loaded = emu::ParseState(emu::SerializeState(model.state()));
  FUZZ_CHECK(loaded.ok() && loaded.state == model.state());
  return 0;
}
