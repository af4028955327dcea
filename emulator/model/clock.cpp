/*
 * Converts between seconds and the device's date and time texts, reading every time_t as UTC
 * through timegm and gmtime_r. HostClock puts the host's local wall time into that same UTC
 * reading. Parsing goes through Digits, which takes only non-empty runs of ASCII digits, and then
 * Moment, which range-checks the parts and round-trips them through timegm. Formatting goes
 * through Parts and snprintf.
 */
#include "emulator/model/clock.h"

#include <cstdio>

namespace korvane::emu {

Clock::~Clock() = default;

std::time_t HostClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Adds the zone's offset east of UTC so that gmtime_r later shows local wall time: at UTC+2,
  // 10:00 UTC becomes a value that formats as 12:00.
  return now + local.tm_gmtoff;
}

namespace {

// No sign or overflow handling; callers pass at most four characters, so the value stays below
// 10000.
std::optional<int> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// timegm normalises out-of-range parts (31 February becomes 3 March); a moment
// is valid only when it comes back unchanged.
std::optional<std::time_t> Moment(int year, int month, int day, int hour, int minute, int second) {
  // Day 31 is let through for every month so that the round trip below can catch short months.
  // Digits never yields negatives, so only upper bounds are needed for the time parts.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  std::time_t when = timegm(&parts);
  // Only the date parts are compared, because the time parts were already range-checked and cannot
  // roll over.
  if (parts.tm_mday != day || parts.tm_mon != month - 1 || parts.tm_year != year - 1900) return std::nullopt;
  return when;
}

std::tm Parts(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

}  // namespace

std::optional<std::time_t> ParseClockText(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  auto year = Digits(text.substr(0, 4)), month = Digits(text.substr(5, 2)), day = Digits(text.substr(8, 2));
  auto hour = Digits(text.substr(11, 2)), minute = Digits(text.substr(14, 2)), second = Digits(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return Moment(*year, *month, *day, *hour, *minute, *second);
}

std::optional<std::time_t> ParseDeviceDateTime(std::string_view ddmmyy, std::string_view hhmmss) {
  if (ddmmyy.size() != 6 || hhmmss.size() != 6) return std::nullopt;
  auto day = Digits(ddmmyy.substr(0, 2)), month = Digits(ddmmyy.substr(2, 2)), year = Digits(ddmmyy.substr(4, 2));
  auto hour = Digits(hhmmss.substr(0, 2)), minute = Digits(hhmmss.substr(2, 2)), second = Digits(hhmmss.substr(4, 2));
  if (!day || !month || !year || !hour || !minute || !second) return std::nullopt;
  // For example, 250228 with 235959 gives 2025-02-28 23:59:59, while 290223 fails because 2023 has
  // no 29 February.
  return Moment(2000 + *year, *month, *day, *hour, *minute, *second);
}

std::string DeviceDate(std::time_t when) {
  std::tm parts = Parts(when);
  char text[40];
  // The +100 and second % 100 keep the two-digit year in 00..99 even for a negative year. 15 March
  // 2024 prints as 150324.
  std::snprintf(text, sizeof text, "%02d%02d%02d", parts.tm_mday, parts.tm_mon + 1, ((parts.tm_year + 1900) % 100 + 100) % 100);
  return text;
}

std::string DeviceTime(std::time_t when) {
  std::tm parts = Parts(when);
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace korvane::emu
