// One thread, one poll loop: every part of the device that waits on a file
// descriptor or on a moment in time takes part through this interface.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::emu {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// Runs one command on the device model and returns its reply data
// ("00/00/00/..."), the same for both links.
using CommandRunner = std::function<std::string(std::string_view command)>;

class PollClient {
 public:
  virtual ~PollClient() = default;
  // Appends the descriptors to wait on.
  virtual void AddFds(std::vector<pollfd> &fds) = 0;
  // Called after every wake-up with the descriptors AddFds appended, in the
  // same order, revents filled in.
  virtual void Service(const pollfd *fds, std::size_t count, SteadyTime now) = 0;
  // The next moment Service must run even if no descriptor is ready.
  virtual std::optional<SteadyTime> Deadline() const { return std::nullopt; }
};

}  // namespace korvane::emu
