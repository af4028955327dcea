// Everything the virtual device remembers: its fiscal memory (header changes,
// CMOS faults, technician interventions, daily closures), the open day's
// signatures, its settings and the open signature block. The state store
// writes exactly this; the line report in progress is not part of it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace korvane::emu {

struct SignatureRecord {
  long long total = 0;  // the device's total count after this signature
  int daily = 0;        // the open day's count after this signature
  std::time_t when = 0;
  std::string signature;  // 40 uppercase hexadecimal characters
  bool operator==(const SignatureRecord &) const = default;
};

struct HeaderLine {
  int mode = 0;
  std::string text;  // Windows-1253 bytes as received
  bool operator==(const HeaderLine &) const = default;
};

inline constexpr int kHeaderLines = 6;
using Header = std::array<HeaderLine, kHeaderLines>;

// Fiscal memory kind 0.
struct HeaderRecord {
  std::time_t when = 0;
  int z = 0;  // the closure the change belongs to (the open day's)
  int line_count = 0;
  Header lines;
  bool operator==(const HeaderRecord &) const = default;
};

// Fiscal memory kinds 1 (CMOS faults) and 2 (technician interventions).
struct EventRecord {
  std::time_t when = 0;
  int z = 0;
  bool operator==(const EventRecord &) const = default;
};

// Fiscal memory kind 3: one daily closure.
struct ClosureRecord {
  int number = 0;
  std::time_t when = 0;
  int fiscal_memory_disconnections = 0;
  int printer_disconnections = 0;
  int ethed_disconnections = 0;
  long long total_signatures = 0;  // the device's total count at the closure
  int daily_signatures = 0;        // signatures of the closed day
  std::string word;                // the closure's own signature, 40 hex characters
  bool operator==(const ClosureRecord &) const = default;
};

struct DeviceState {
  // Device clock = host clock + offset (set by "T/").
  long long clock_offset = 0;
  // Start of the open day: the last closure, or when the device was first started.
  std::time_t day_start = 0;

  long long total_signatures = 0;
  int daily_signatures = 0;
  std::optional<SignatureRecord> last_signature;  // survives the closure, unlike the day's list
  std::vector<SignatureRecord> day_signatures;

  std::array<std::string, 2> display;
  std::array<std::string, 5> vat_rates;
  std::array<std::string, 12> receipt_standard;
  int header_leading = 0;  // the extra leading number of the TAXI form
  int header_line_count = 0;
  Header header;

  std::vector<HeaderRecord> header_records;
  std::vector<EventRecord> cmos_records;
  std::vector<EventRecord> technician_records;
  std::vector<ClosureRecord> closures;  // numbered 1, 2, ... in order

  bool block_open = false;
  bool block_recovery = false;  // opened with "{/1/"
  std::string block_data;

  // Documents of the open day still to be signed again after a CMOS reset;
  // the device is in recovery while this is above 0.
  int recovery_pending = 0;

  int last_z() const { return closures.empty() ? 0 : closures.back().number; }
  bool operator==(const DeviceState &) const = default;
};

}  // namespace korvane::emu
