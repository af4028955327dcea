// The link's state: connection, port table, network peer, timing. Starts zeroed, lives until
// the library is unloaded; tests reset it through testing/library_reset.h. The signing flow
// keeps its own (signing/signing_state.h), each hook lives beside the code that calls it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "korvane.h"
#include "link/backend.h"
#include "link/timing.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "platform/wire_trace.h"

namespace korvane {

inline constexpr int kMaxPort = 20;

struct ConnectionState {
  const link::Backend *backend = &link::SerialBackend();  // chosen by ConnType
  int16_t current_port = 0;
  std::string peer_address_text;  // at most 31 characters
  bool peer_address_too_long = false;  // the text given did not fit: the network link refuses to send
  // An open export has aimed the network peer. A close keeps it: the next request opens the
  // socket again. Cleared with the peer record (OOpenSerial on the serial line).
  bool network_link_opened = false;
};

// A deadline in ticks; a cleared or never-started timer counts as run out.
struct LinkTimer {
  uint32_t start = 0;
  uint32_t duration = 0;
};

// The SDNP peer record: cleared as a whole by the open exports.
struct SdnpPeer {
  uint8_t synced = 0;
  uint32_t peer_address = 0;  // network byte order; all-ones accepts any source
  uint16_t peer_port = 0;     // the device's port, host byte order; set with the address
  LinkTimer link_timer;
  uint16_t sequence = 0;  // 0 = not chosen yet
  std::array<uint8_t, 512> receive{};
  std::size_t received = 0;  // bytes of the last datagram in receive
  std::array<uint8_t, 512> transmit{};
};

// Network link: the peer record and the one socket.
struct SdnpState {
  SdnpPeer peer;
  bool initialised = false;
  std::unique_ptr<platform::UdpSocket> socket;
  std::unique_ptr<platform::WireTrace> trace;  // KORVANE_TRACE, from SdnpInit to SdnpClose
  void (*log_sink)(const char *text) = nullptr;  // the diagnostics for tests; none goes anywhere by default
};

struct LibraryState {
  ConnectionState connection;
  std::array<std::unique_ptr<platform::SerialPort>, kMaxPort + 1> com_ports;  // by port number; 0 unused
  std::array<std::string, kMaxPort + 1> port_paths;  // KorvaneSetPortPath overrides
  SdnpState sdnp;
  link::LinkTiming timing;
};

LibraryState &State();

}  // namespace korvane
