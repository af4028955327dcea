// The serial line as a link: the current port of the port table, one exchange at a time.
#include "link/backend.h"
#include "link/library_state.h"
#include "link/sdnp.h"
#include "link/serial_exchange.h"
#include "link/serial_port_table.h"

namespace korvane::link {
namespace {

uint8_t Open(int16_t port, const platform::SerialSettings &line) {
  ConnectionState &c = State().connection;
  if (port != 0) {
    if (!OpenComPort(port, line)) return 0;
    c.current_port = port;
  }
  PurgeComPort(c.current_port);
  return 1;
}

void ForgetNetworkPeer() {
  SdnpResetPeer();
  State().connection.network_link_opened = false;
}

void Close(int16_t port) { CloseComPort(port); }

ResultCode BeginCall(int16_t port, const platform::SerialSettings &line, bool purge) {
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

void Purge() { PurgeComPort(State().connection.current_port); }

// A call made before its link was opened says so at once, instead of waiting
// out the time-outs of a line that was never there.
ResultCode Exchange(std::string_view command, char *reply, std::size_t reply_size) {
  const int16_t port = State().connection.current_port;
  if (!ComPortIsOpen(port)) return result::kNoLinkOpen;
  return SerialExchange(port, command, reply, reply_size);
}

constexpr Backend kSerial{
    .name = "serial",
    .open = &Open,
    .before_slow_open = &ForgetNetworkPeer,
    .close = &Close,
    .begin_call = &BeginCall,
    .purge = &Purge,
    .exchange = &Exchange,
    .document_block = 500,
    .file_blocks_in_base64 = true,
    .lowest_device_status = 1,
    .reply_keeps_last_slash = false,
};

}  // namespace

const Backend &SerialBackend() { return kSerial; }

}  // namespace korvane::link
