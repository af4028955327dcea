#include "signing/exchange.h"

#include "link/connection.h"
#include "link/library_state.h"
#include "platform/clock.h"

namespace korvane::signing {
namespace {

constexpr ResultCode kBlockAlreadyOpen = 16;

class Deadline {
 public:
  Deadline() : start_(platform::TickMs()), length_(State().timing.signing_wait_ms) {}
  bool Passed() const { return static_cast<uint32_t>(platform::TickMs() - start_) >= length_; }

 private:
  uint32_t start_;
  uint32_t length_;
};

// One pause between two questions to a device that is not ready; blocks in the OS.
void Pause() { platform::SleepMs(State().timing.pass_sleep_ms); }

// Asks "?/" while the device is busy. False when the deadline passed first.
bool WaitWhileBusy(const Deadline &deadline) {
  for (;;) {
    if (deadline.Passed()) return false;
    Pause();
    if (link::DeviceExchange("?/", nullptr, 0) != result::kBusy) return true;
  }
}

ResultCode Exchange(std::string_view command, std::string *reply, std::size_t reply_size = kReplySize) {
  std::string buffer(reply_size, '\0');
  const ResultCode code = link::DeviceExchange(command, buffer.data(), buffer.size());
  if (reply) reply->assign(buffer.c_str());
  return code;
}

}  // namespace

ResultCode ExchangeUntilNotBusy(std::string_view command, std::string &reply, std::size_t reply_size) {
  const Deadline deadline;
  for (;;) {
    const ResultCode code = Exchange(command, &reply, reply_size);
    if (code != result::kBusy) return code;
    if (!WaitWhileBusy(deadline)) return result::kBusy;
  }
}

ResultCode OpenSignatureBlock(int16_t recovery, bool wait_while_busy) {
  const std::string command = "{/" + std::to_string(recovery) + "/";
  const Deadline deadline;
  for (int cancels = 0;; ) {
    const ResultCode code = Exchange(command, nullptr);
    if (code == kBlockAlreadyOpen) {
      if (deadline.Passed()) return result::kBusy;
      // A block that is still open after one cancel is asked about at the line's pace.
      if (cancels++ > 0) Pause();
      (void)Exchange("^/", nullptr);
      continue;
    }
    if (code == result::kBusy && wait_while_busy) {
      if (!WaitWhileBusy(deadline)) return result::kBusy;
      continue;
    }
    return code;
  }
}

}  // namespace korvane::signing
