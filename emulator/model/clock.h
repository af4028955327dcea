// The device's time source. Times are wall-clock seconds read as UTC: the
// device has no idea of time zones, it shows whatever its clock was set to.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::emu {

class Clock {
 public:
  virtual ~Clock();
  virtual std::time_t Now() const = 0;
};

// The host's local wall clock, so the device shows the time of the machine it sits beside.
class HostClock : public Clock {
 public:
  std::time_t Now() const override;
};

// A clock that moves only when told to; tests and --fixed-clock use it.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::time_t now) : now_(now) {}
  std::time_t Now() const override { return now_; }
  void Set(std::time_t now) { now_ = now; }
  void Advance(long long seconds) { now_ += static_cast<std::time_t>(seconds); }

 private:
  std::time_t now_;
};

// "YYYY-MM-DD HH:MM:SS" -> seconds; nullopt when the text is not a valid moment.
std::optional<std::time_t> ParseClockText(std::string_view text);
// DDMMYY and HHMMSS (years 2000-2099) -> seconds; nullopt when not a valid moment.
std::optional<std::time_t> ParseDeviceDateTime(std::string_view ddmmyy, std::string_view hhmmss);
std::string DeviceDate(std::time_t when);  // DDMMYY
std::string DeviceTime(std::time_t when);  // HHMMSS

}  // namespace korvane::emu
