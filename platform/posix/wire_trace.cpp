/*
 * Appends a timestamped text trace of a port's traffic to the file named by KORVANE_TRACE, and
 * only when that variable is set and non-empty. The object owns the descriptor and writes an open
 * note when it is built and a close note when it is destroyed.
 */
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
  // O_APPEND puts every write at the file's current end, so several traces can share one file.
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

std::string WireTrace::LocalStamp() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[96];
  // The milliseconds are tv_usec divided by 1000, so 123456 µs prints as .123.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec / 1000));
  return stamp;
}

void WireTrace::Append(std::string line) {
  // Each entry ends in a newline and goes out in a single write, and a failed or short write is
  // ignored.
  line += '\n';
  (void)!::write(fd_, line.data(), line.size());
}

}  // namespace korvane::platform
