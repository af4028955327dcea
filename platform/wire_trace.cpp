// The trace's line format, the same on every platform.
#include "platform/wire_trace.h"

namespace korvane::platform {

// '>' marks bytes sent, '<' bytes received and '#' a note; the direction alone decides between
// plain text and hex below.
void WireTrace::Sent(const uint8_t *bytes, std::size_t count) { Line('>', bytes, count); }
void WireTrace::Received(const uint8_t *bytes, std::size_t count) { Line('<', bytes, count); }

void WireTrace::Note(const std::string &text) {
  Line('#', reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void WireTrace::Line(char direction, const uint8_t *bytes, std::size_t count) {
  std::string line = LocalStamp();
  line += ' ';
  line += direction;
  line += ' ';
  if (direction == '#') {
    line.append(reinterpret_cast<const char *>(bytes), count);
  } else {
    // Each byte becomes two upper-case hex digits and a space, followed by a printable-ASCII
    // column: bytes 02 41 03 give "02 41 03  |.A.|", the double space coming from the last byte's
    // trailing space.
    static const char kHex[] = "0123456789ABCDEF";
    std::string printable;
    for (std::size_t i = 0; i < count; ++i) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 15];
      line += ' ';
      printable += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
    }
    line += " |" + printable + "|";
  }
  Append(std::move(line));
}

}  // namespace korvane::platform
