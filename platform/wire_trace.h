// Opt-in wire trace for field debugging: when KORVANE_TRACE names a file, every
// serial byte and SDNP datagram sent and received, and the link's notes, are
// appended to it, timestamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvane::platform {

class WireTrace {
 public:
  // nullptr unless KORVANE_TRACE is set and the file opens.
  static std::unique_ptr<WireTrace> FromEnvironment(const std::string &port_path);
  ~WireTrace();
  void Sent(const uint8_t *bytes, std::size_t count);
  void Received(const uint8_t *bytes, std::size_t count);
  void Note(const std::string &text);

 private:
  explicit WireTrace(int fd, std::string port_path);
  void Line(char direction, const uint8_t *bytes, std::size_t count);
  // The OS's part: local time with milliseconds, and one write per line (with its line end)
  // so that lines from two processes never interleave.
  static std::string LocalStamp();
  void Append(std::string line);
  int fd_;
  std::string port_path_;
};

}  // namespace korvane::platform
