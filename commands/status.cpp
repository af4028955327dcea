#include "commands/status.h"

#include "link/connection.h"
#include "link/device_call.h"
#include "protocol/status_fields.h"

namespace korvane::commands {
namespace {

constexpr int kFlagBit = 0x08;

}  // namespace

ResultCode GetDeviceStatus(int16_t port, int16_t *status) {
  int16_t ignored = 0;
  int16_t &out = status ? *status : ignored;
  out = 0;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();

  char reply[100];
  const ResultCode code = link::DeviceExchangeKeepingRefusal("?/", reply, sizeof reply);

  // Field B: two hex digits at offset 3, read whatever the result (a device
  // busy to the end still reports its flag). A short reply (a link failure
  // leaves it empty) carries no flag.
  std::size_t length = 0;
  while (length < 5 && reply[length] != '\0') ++length;
  if (length == 5) {
    const int high = protocol::HexDigitValue(reply[3]), low = protocol::HexDigitValue(reply[4]);
    if (high >= 0 && low >= 0 && ((high * 16 + low) & kFlagBit)) out = result::kStatusFlag;
  }

  return code;
}

}  // namespace korvane::commands
