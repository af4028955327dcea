#include "platform/wire_trace.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/environment.h"

namespace korvane::platform {

std::unique_ptr<WireTrace> WireTrace::FromEnvironment(const std::string &port_path) {
  const auto file = GetEnvironment("KORVANE_TRACE");
  if (!file || file->empty()) return nullptr;
  const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<WireTrace>(new WireTrace(fd, port_path));
}

WireTrace::WireTrace(int fd, std::string port_path) : fd_(fd), port_path_(std::move(port_path)) {
  Note("open " + port_path_);
}

WireTrace::~WireTrace() {
  Note("close " + port_path_);
  ::close(fd_);
}

void WireTrace::Sent(const uint8_t *bytes, std::size_t count) { Line('>', bytes, count); }
void WireTrace::Received(const uint8_t *bytes, std::size_t count) { Line('<', bytes, count); }

void WireTrace::Note(const std::string &text) {
  Line('#', reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void WireTrace::Line(char direction, const uint8_t *bytes, std::size_t count) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec / 1000));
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
  line += '\n';
  // One write per line, so lines from two processes never interleave.
  (void)!::write(fd_, line.data(), line.size());
}

}  // namespace korvane::platform
