#include "platform/wire_trace.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "platform/environment.h"

namespace korvane::platform {

std::unique_ptr<WireTrace> WireTrace::FromEnvironment(const std::string &port_path) {
  const auto file = GetEnvironment("KORVANE_TRACE");
  if (!file || file->empty()) return nullptr;
  const int fd = ::_open(file->c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  return std::unique_ptr<WireTrace>(new WireTrace(fd, port_path));
}

WireTrace::WireTrace(int fd, std::string port_path) : fd_(fd), port_path_(std::move(port_path)) {
  Note("open " + port_path_);
}

WireTrace::~WireTrace() {
  Note("close " + port_path_);
  ::_close(fd_);
}

void WireTrace::Sent(const uint8_t *bytes, std::size_t count) { Line('>', bytes, count); }
void WireTrace::Received(const uint8_t *bytes, std::size_t count) { Line('<', bytes, count); }

void WireTrace::Note(const std::string &text) {
  Line('#', reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void WireTrace::Line(char direction, const uint8_t *bytes, std::size_t count) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  std::string line = stamp;
  line += ' ';
  line += direction;
  line += ' ';
  if (direction == '#') {
    line.append(reinterpret_cast<const char *>(bytes), count);
  } else {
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
  line += "\r\n";
  // One write per line, appended at the end each time.
  (void)::_write(fd_, line.data(), static_cast<unsigned>(line.size()));
}

}  // namespace korvane::platform
