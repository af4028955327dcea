/*
 * Wraps one device call in a scope: the constructor fixes the link and opens the port, Exchange
 * uses that link, and the destructor closes only after a successful open.
 */
#include "link/device_call.h"

#include "link/backend.h"

namespace korvane::link {

DeviceCall::DeviceCall(int16_t port, const platform::SerialSettings &line, bool purge)
    : backend_(&CurrentLink()), port_(port), opened_(BeginDeviceCall(port, line, purge)) {}

DeviceCall::DeviceCall(SerialLine, int16_t port, bool purge)
    : backend_(&SerialBackend()), port_(port), opened_(BeginSerialCall(port, purge)) {}

// A failed open left nothing to close, so only success reaches EndDeviceCall.
DeviceCall::~DeviceCall() {
  if (opened_ == result::kSuccess) EndDeviceCall(port_);
}

ResultCode DeviceCall::Exchange(std::string_view command, char *reply, std::size_t reply_size) {
  if (opened_ != result::kSuccess) {
    if (reply && reply_size) reply[0] = '\0';
    return opened_;
  }
  return ExchangeOver(*backend_, command, reply, reply_size);
}

// The copy stops at the first zero: at most reply_size - 1 characters, empty after a failure.
ResultCode DeviceCall::Exchange(std::string_view command, std::string *reply, std::size_t reply_size) {
  std::string buffer(reply_size, '\0');
  const ResultCode code = Exchange(command, buffer.data(), buffer.size());
  reply->assign(buffer.c_str());
  return code;
}

ResultCode SendCommand(int16_t port, std::string_view command) {
  return DeviceCall(port).Exchange(command);
}

}  // namespace korvane::link
