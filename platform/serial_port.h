// A serial port of the host: open by path, configure, byte I/O, bounded waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvane::platform {

struct SerialSettings {
  uint32_t baud = 115200;
  char parity = 'N';  // as a mode text spells it: n/N none, e/E even, o/O odd, m mark, s space
  int data_bits = 8;
  int stop_bits = 1;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Lets written bytes leave and discards everything received but not yet read.
  virtual void Purge() = 0;
  // Bytes ready to be read now.
  virtual std::size_t BytesWaiting() = 0;
  // Reads one waiting byte; false when none is waiting or the read fails. Never blocks.
  virtual bool ReadByte(uint8_t *byte) = 0;
  // Writes bytes in order; a failed write is lost (the exchange notices by its time-outs).
  virtual void Write(const uint8_t *bytes, std::size_t count) = 0;
  // Blocks until a byte is waiting (true) or timeout_ms has passed (false).
  // With 0 it looks once.
  virtual bool WaitForInput(uint32_t timeout_ms) = 0;
  // The link's decisions, beside the bytes in the wire trace; nothing when no trace is open.
  virtual void Note(const std::string &text) = 0;
};

enum class SerialOpenFailure { kNone, kCannotOpen, kCannotConfigure };

// Opens and configures the port; nullptr when it cannot be opened (no such
// line, in use, no rights) or, once open, cannot be set up as asked.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                           SerialOpenFailure *failure = nullptr);

// The device path a port number means when nothing overrides it.
std::string DefaultSerialPath(int port);

}  // namespace korvane::platform
