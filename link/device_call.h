// The call convention of every device export, as one scope: the constructor opens the port the
// caller named (port 0: the one already open), the destructor closes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/connection.h"
#include "link/result_codes.h"

namespace korvane::link {

struct Backend;

class DeviceCall {
 public:
  // Over the link ConnType chose.
  explicit DeviceCall(int16_t port, const platform::SerialSettings &line = kFastLine, bool purge = true);
  // Over the serial line, whatever the link chosen: the exports that always use it say so here.
  struct SerialLine {};
  DeviceCall(SerialLine, int16_t port, bool purge);
  ~DeviceCall();
  DeviceCall(const DeviceCall &) = delete;
  DeviceCall &operator=(const DeviceCall &) = delete;

  // kSuccess when the link is ready; otherwise the refusal to return, and nothing was opened.
  ResultCode opened() const { return opened_; }

  // One command; the reply's fields, bounded and zero-ended, or empty after any failure.
  // After a failed open nothing is sent and the open's refusal comes back.
  ResultCode Exchange(std::string_view command, char *reply = nullptr, std::size_t reply_size = 0);
  // The same into a string, at most reply_size - 1 characters.
  ResultCode Exchange(std::string_view command, std::string *reply, std::size_t reply_size);

 private:
  const Backend *backend_;
  int16_t port_;
  ResultCode opened_;
};

// A whole call of one command whose reply nobody reads.
ResultCode SendCommand(int16_t port, std::string_view command);

}  // namespace korvane::link
