#include "link/connection.h"

#include <cstring>

#include "link/library_state.h"
#include "link/sdnp.h"
#include "link/serial_exchange.h"
#include "link/serial_port_table.h"

namespace korvane::link {
namespace {

// The device's dotted address keeps at most this many characters.
constexpr std::size_t kPeerAddressMax = 31;

// The two transports behind one face: DeviceExchange picks one by the mode.
struct Backend {
  ResultCode (*exchange)(std::string_view command, char *reply, std::size_t reply_size);
};

// A call made before its link was opened says so at once, instead of waiting
// out the time-outs of a line or a peer that was never there.
ResultCode SerialBackendExchange(std::string_view command, char *reply, std::size_t reply_size) {
  const int16_t port = State().connection.current_port;
  if (!ComPortIsOpen(port)) return result::kNoLinkOpen;
  return SerialExchange(port, command, reply, reply_size);
}

ResultCode NetworkBackendExchange(std::string_view command, char *reply, std::size_t reply_size) {
  if (!State().connection.network_link_opened) return result::kNoLinkOpen;
  return SdnpExchange(command, reply, reply_size);
}

constexpr Backend kSerialBackend{&SerialBackendExchange};
constexpr Backend kNetworkBackend{&NetworkBackendExchange};

const Backend &SelectedBackend() { return State().connection.network_mode ? kNetworkBackend : kSerialBackend; }

uint8_t OpenLink(int16_t port, const platform::SerialSettings &line) {
  ConnectionState &c = State().connection;
  if (c.network_mode) {
    SdnpOpenLink();
    c.network_link_opened = true;
    return 1;
  }
  if (port != 0) {
    if (!OpenComPort(port, line)) return 0;
    c.current_port = port;
  }
  PurgeComPort(c.current_port);
  return 1;
}

}  // namespace

void ConnType(uint8_t mode, const char *address) {
  ConnectionState &c = State().connection;
  c.network_mode = mode;
  // Longer texts cannot be a dotted IPv4 address. The buffer keeps 31
  // characters as it always has, but the network link refuses to send rather
  // than aim at whatever address the cut text happens to spell.
  const std::size_t length = address ? ::strnlen(address, kPeerAddressMax + 1) : 0;
  c.peer_address_too_long = length > kPeerAddressMax;
  c.peer_address_text.assign(address ? address : "", c.peer_address_too_long ? kPeerAddressMax : length);
}

uint8_t VOpenSerial(int16_t port) { return OpenLink(port, kFastLine); }

uint8_t OOpenSerial(int16_t port) {
  if (!State().connection.network_mode) {
    SdnpResetPeer();
    State().connection.network_link_opened = false;
  }
  return OpenLink(port, kSlowLine);
}

void CloseSerial(int16_t port) {
  ConnectionState &c = State().connection;
  c.current_port = 0;
  if (c.network_mode) {
    SdnpCloseLink();
  } else {
    CloseComPort(port);
  }
}

ResultCode BeginDeviceCall(int16_t port, const platform::SerialSettings &line) {
  if (State().connection.network_mode) return result::kSuccess;
  return BeginSerialCall(port, true, line);
}

ResultCode BeginSerialCall(int16_t port, bool purge, const platform::SerialSettings &line) {
  ConnectionState &c = State().connection;
  if (port != 0) {
    if (!OpenComPort(port, line)) return result::kPortOpenFailed;
    c.current_port = port;
  } else if (!ComPortIsOpen(c.current_port)) {
    return result::kNoLinkOpen;
  }
  if (purge) PurgeComPort(c.current_port);
  return result::kSuccess;
}

namespace {

// Whatever a backend left in the reply after a failure (a refusal's status
// echo over the network, an earlier busy pass's fields on the serial line) is
// not data: no caller may hand it on as if the device had answered.
ResultCode ExchangeOver(const Backend &backend, std::string_view command, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  const ResultCode code = backend.exchange(command, reply, reply_size);
  if (code != result::kSuccess && reply && reply_size) reply[0] = '\0';
  return code;
}

}  // namespace

ResultCode DeviceExchange(std::string_view command, char *reply, std::size_t reply_size) {
  return ExchangeOver(SelectedBackend(), command, reply, reply_size);
}

ResultCode SerialDeviceExchange(std::string_view command, char *reply, std::size_t reply_size) {
  return ExchangeOver(kSerialBackend, command, reply, reply_size);
}

ResultCode DeviceExchangeKeepingRefusal(std::string_view command, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  return SelectedBackend().exchange(command, reply, reply_size);
}

bool CommandNotTaken(ResultCode code) {
  switch (code) {
    case result::kEnquiryRefused:           // the device said no before the command went out
    case result::kEnquiryNotAcknowledged:
    case result::kPortOpenFailed:
    case result::kBadArgument:
    case result::kCommandTooLong:
    case result::kNoLinkOpen:
      return true;
    default:
      break;
  }
  // The device's status codes; over the network 1 and 2 are the link's own failures instead.
  const ResultCode lowest_device_status = State().connection.network_mode ? 3 : 1;
  return code >= lowest_device_status && code <= 99;
}

void EndDeviceCall(int16_t port) {
  if (port != 0) CloseComPort(port);
}

const std::string &SlashesToSpaces(std::string_view text) {
  std::string &buffer = State().slashes_to_spaces;
  buffer.assign(text);
  for (char &c : buffer)
    if (c == '/') c = ' ';
  return buffer;
}

}  // namespace korvane::link
