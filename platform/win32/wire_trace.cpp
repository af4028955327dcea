/*
 * Windows side of the wire trace: opens the file KORVANE_TRACE names for appending, and supplies
 * each line's local timestamp and its single write; the shared formatter builds the lines in
 * between.
 */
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
  // Binary mode keeps the "\r\n" that Append adds from being translated, and no-inherit keeps the
  // descriptor out of child processes.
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

std::string WireTrace::LocalStamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  // Twenty-three characters from year to milliseconds, well inside the 64-byte buffer.
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  return stamp;
}

void WireTrace::Append(std::string line) {
  line += "\r\n";
  // Appended at the end each time.
  (void)::_write(fd_, line.data(), static_cast<unsigned>(line.size()));
}

}  // namespace korvane::platform
