/*
 * Keeps the library's serial ports in a table indexed by port number and sends every byte
 * operation through it. Slot looks a port up and gives null outside 0..kMaxPort or for an empty
 * slot, so each operation on a closed or out-of-range port does nothing, or returns 0 or false.
 * OpenComPort fills a slot from the path that PathFor resolves, and CloseComPort purges and
 * empties it. The port table and the path overrides set by SetPortPath both live in the shared
 * State().
 */
#include "link/serial_port_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/cp1253_text.h"
#include "link/library_state.h"
#include "link/message_box.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace korvane::link {
namespace {

bool InTable(int16_t port) { return port >= 0 && port <= kMaxPort; }

platform::SerialPort *Slot(int16_t port) {
  return InTable(port) ? State().com_ports[static_cast<std::size_t>(port)].get() : nullptr;
}

// Indexes port_paths without a range check, so callers pass only 1..kMaxPort. The order is the
// SetPortPath override, then a non-empty KORVANE_COM<N>, then the platform default. For example,
// port 3 with neither set gets "/dev/ttyS2" on POSIX.
std::string PathFor(int16_t port) {
  const std::string &override_path = State().port_paths[static_cast<std::size_t>(port)];
  if (!override_path.empty()) return override_path;
  const std::string variable = "KORVANE_COM" + std::to_string(port);
  if (auto from_env = platform::GetEnvironment(variable.c_str()); from_env && !from_env->empty()) return *from_env;
  return platform::DefaultSerialPath(port);
}

}  // namespace

bool OpenComPort(int16_t port, const platform::SerialSettings &settings) {
  // Slot 0 means "the current port" to every caller; it is never opened itself.
  if (port < 1 || port > kMaxPort) return false;
  auto &slot = State().com_ports[static_cast<std::size_t>(port)];
  // Reopening a port we hold: let go of our own handle first, so the line is
  // not refused to us and the old handle does not leak.
  slot.reset();
  platform::SerialOpenFailure failure = platform::SerialOpenFailure::kNone;
  // Only a line that opened but would not configure gets a message box; a path that does not open
  // just returns false.
  slot = platform::OpenSerialPort(PathFor(port), settings, &failure);
  if (failure == platform::SerialOpenFailure::kCannotConfigure)
    ShowMessageBox(text::Cp1253<"Λάθος δημιουργίας περιοχής μνήμης για ανάγνωση.">(), "Error");
  return slot != nullptr;
}

void CloseComPort(int16_t port) {
  if (auto *p = Slot(port)) {
    // Purge runs before reset, so pending output leaves and unread input is dropped while the
    // handle is still valid.
    p->Purge();
    State().com_ports[static_cast<std::size_t>(port)].reset();
  }
}

void ComNote(int16_t port, const std::string &text) {
  if (auto *p = Slot(port)) p->Note(text);
}

void PurgeComPort(int16_t port) {
  if (auto *p = Slot(port)) p->Purge();
}

std::size_t ComBytesWaiting(int16_t port) {
  auto *p = Slot(port);
  return p ? p->BytesWaiting() : 0;
}

uint8_t ComReadByte(int16_t port) {
  auto *p = Slot(port);
  uint8_t byte = 0;
  // A 0 return cannot tell a received zero byte from no byte at all.
  if (!p || !p->ReadByte(&byte)) return 0;
  return byte;
}

void ComWriteBytes(int16_t port, const uint8_t *bytes, std::size_t count) {
  if (auto *p = Slot(port)) p->Write(bytes, count);
}

void ComWriteByte(int16_t port, uint8_t byte) { ComWriteBytes(port, &byte, 1); }

bool ComWaitForInput(int16_t port, uint32_t timeout_ms) {
  auto *p = Slot(port);
  if (p) return p->WaitForInput(timeout_ms);
  // A closed slot never receives anything; the wait still lasts its time-out.
  if (timeout_ms) platform::SleepMs(timeout_ms);
  return false;
}

bool ComPortIsOpen(int16_t port) { return Slot(port) != nullptr; }

uint32_t CopyPortPath(int16_t port, char *buffer, uint32_t size) {
  if (port < 1 || port > kMaxPort) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
  }
  const std::string path = PathFor(port);
  if (buffer && size) {
    // The path is cut to size-1 bytes, but the full length is still returned. For example,
    // "/dev/ttyS2" (10) into size 8 copies 7 bytes and returns 10, so a return of size or more
    // means the path was cut.
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<uint32_t>(path.size());
}

void SetPortPath(int16_t port, const char *path) {
  if (port < 1 || port > kMaxPort) return;
  // A null path stores an empty override, so PathFor falls back to the environment and then the
  // default.
  State().port_paths[static_cast<std::size_t>(port)] = path ? path : "";
}

}  // namespace korvane::link
