#include "link/connection.h"

#include <cstring>

#include "link/backend.h"
#include "link/library_state.h"
#include "link/serial_port_table.h"

namespace korvane::link {
namespace {

// The device's dotted address keeps at most this many characters.
constexpr std::size_t kPeerAddressMax = 31;

}  // namespace

// Whatever a backend left in the reply after a failure (a refusal's status
// echo over the network, an earlier busy pass's fields on the serial line) is
// not data: no caller may hand it on as if the device had answered.
ResultCode ExchangeOver(const Backend &backend, std::string_view command, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  const ResultCode code = backend.exchange(command, reply, reply_size);
  if (code != result::kSuccess && reply && reply_size) reply[0] = '\0';
  return code;
}

const Backend &CurrentLink() { return *State().connection.backend; }

void ConnType(uint8_t mode, const char *address) {
  ConnectionState &c = State().connection;
  c.backend = mode ? &NetworkBackend() : &SerialBackend();
  // Longer texts cannot be a dotted IPv4 address. The text is kept to 31
  // characters, but the network link refuses to send rather than aim at
  // whatever address the cut text happens to spell.
  const std::size_t length = address ? ::strnlen(address, kPeerAddressMax + 1) : 0;
  c.peer_address_too_long = length > kPeerAddressMax;
  c.peer_address_text.assign(address ? address : "", c.peer_address_too_long ? kPeerAddressMax : length);
}

uint8_t VOpenSerial(int16_t port) { return CurrentLink().open(port, kFastLine); }

uint8_t OOpenSerial(int16_t port) {
  CurrentLink().before_slow_open();
  return CurrentLink().open(port, kSlowLine);
}

void CloseSerial(int16_t port) {
  State().connection.current_port = 0;
  CurrentLink().close(port);
}

ResultCode BeginDeviceCall(int16_t port, const platform::SerialSettings &line, bool purge) {
  return CurrentLink().begin_call(port, line, purge);
}

ResultCode BeginSerialCall(int16_t port, bool purge, const platform::SerialSettings &line) {
  return SerialBackend().begin_call(port, line, purge);
}

void PurgeLink() { CurrentLink().purge(); }

void PurgeSerialLine() { SerialBackend().purge(); }

ResultCode DeviceExchange(std::string_view command, char *reply, std::size_t reply_size) {
  return ExchangeOver(CurrentLink(), command, reply, reply_size);
}

ResultCode SerialDeviceExchange(std::string_view command, char *reply, std::size_t reply_size) {
  return ExchangeOver(SerialBackend(), command, reply, reply_size);
}

ResultCode DeviceExchangeKeepingRefusal(std::string_view command, char *reply, std::size_t reply_size) {
  if (reply && reply_size) reply[0] = '\0';
  return CurrentLink().exchange(command, reply, reply_size);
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
  return code >= CurrentLink().lowest_device_status && code <= 99;
}

// Closes whatever port the call named, whichever link is in use: a port a caller opened
// before changing links is closed the same way.
void EndDeviceCall(int16_t port) {
  if (port != 0) CloseComPort(port);
}

}  // namespace korvane::link
