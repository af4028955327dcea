/*
 * Wraps one command in a port open and close. A failed open returns its code, with no exchange and
 * no close.
 */
#include "commands/device_call.h"

#include "link/connection.h"

namespace korvane::commands {

ResultCode SendCommand(int16_t port, std::string_view command) {
  if (const ResultCode open = link::BeginDeviceCall(port); open != result::kSuccess) return open;
  const ResultCode code = link::DeviceExchange(command, nullptr, 0);
  link::EndDeviceCall(port);
  return code;
}

}  // namespace korvane::commands
