// All library-wide state, in one place with one owner. Starts zeroed, lives
// until the library is unloaded; tests reset it through link/testing.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
};

// Closes the flow's open document when the state is reset or replaced.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// Where the automatic flow's document stands. Blocks and closes are taken only while one is open,
// so the device never signs bytes that temp.txt does not hold.
enum class DocumentPhase : uint8_t {
  kNone,      // no document: never started, start failed, filed, cancelled, or in doubt
  kOpen,      // the device's block is open and temp.txt holds exactly what it was given
  kRecovery,  // a re-signing: blocks go to the device only
};

// The signing flow's open day and document, and the two base64 latches.
struct SigningState {
  std::string current_z_folder;                           // CurrentZFolder
  std::string temp_document_path;                         // TempDocumentPath
  std::unique_ptr<std::FILE, FileCloser> document_stream;  // DocumentStream
  DocumentPhase phase = DocumentPhase::kNone;
  std::string moved_aside_path;      // where the last start put an unfiled temp.txt (empty: none)
  bool send_block_base64 = false;       // SendBlock's latch
  bool auto_send_block_base64 = false;  // AutoSendBlock's own latch
};

struct PlatformHooks {
  KorvaneMessageBoxHandler message_box = nullptr;
  void (*window_text)(void *window, const char *text) = nullptr;
  std::array<std::string, kMaxPort + 1> port_paths;  // KorvaneSetPortPath overrides
  void (*message_pump)(void) = nullptr;          // once per poll of a network wait
  void (*sdnp_log)(const char *text) = nullptr;  // SDNP diagnostics; none goes anywhere by default
};

// A quit message the pump took off the caller's queue during a wait, to be posted again.
struct HeldQuit {
  bool held = false;
  int exit_code = 0;
};

struct LibraryState {
  ConnectionState connection;
  std::array<std::unique_ptr<platform::SerialPort>, kMaxPort + 1> com_ports;  // ComPortTable
  SdnpState sdnp;
  SigningState signing;
  PlatformHooks hooks;
  HeldQuit held_quit;
  link::LinkTiming timing;
  std::string slashes_to_spaces;  // SlashesToSpaces' buffer, overwritten by each call
};

LibraryState &State();

}  // namespace korvane
