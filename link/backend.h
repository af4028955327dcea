// The two links behind one table. The serial line and the network link (SDNP) each fill one;
// ConnType picks which one the calls use, and nothing above link/ asks which it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/result_codes.h"
#include "platform/serial_port.h"

namespace korvane::link {

struct Backend {
  const char *name;  // "serial" or "network", for diagnostics
  // The open exports: a non-zero port is opened with the line settings and becomes the
  // current one. 1 when the link can be used, 0 when the port did not open.
  uint8_t (*open)(int16_t port, const platform::SerialSettings &line);
  // Before the open at 9600 baud: the serial line forgets the network peer, so that a till
  // that goes back to the network must aim it again.
  void (*before_slow_open)();
  void (*close)(int16_t port);
  // The per-call convention: a non-zero port is opened for this call; purge throws away
  // whatever the device sent unasked. kPortOpenFailed, kNoLinkOpen or kSuccess.
  ResultCode (*begin_call)(int16_t port, const platform::SerialSettings &line, bool purge);
  void (*purge)();
  // One command and its reply (see DeviceExchange); reply is bounded and zero-ended.
  ResultCode (*exchange)(std::string_view command, char *reply, std::size_t reply_size);
  // The most bytes of a file one document block carries over this link.
  std::size_t document_block;
  // Whether a file block holding control bytes goes out in base64 ("&/") rather than plain.
  bool file_blocks_in_base64;
  // Codes from here to 99 are the device's own refusals; below it the link's own failures.
  ResultCode lowest_device_status;
  // Whether exchange hands the reply's fields over with their last "/" (the serial line's
  // reception drops it, the network link's datagram keeps it).
  bool reply_keeps_last_slash;
};

const Backend &SerialBackend();
const Backend &NetworkBackend();

}  // namespace korvane::link
