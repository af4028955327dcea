// The fiscal memory's summary and records, field by field.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"

namespace korvane::cli {

inline constexpr int kRecordKinds = 4;
// Record kinds in the summary's order: header changes, CMOS faults,
// technician interventions, Z closures.
extern const std::array<const char *, kRecordKinds> kKindNames;

struct KindCounts {
  int64_t registered = 0, capacity = 0, damaged = 0, sound = 0;
};

// The "/"-separated fields of a reply text (the closing "/" may be there or not).
std::vector<std::string> SplitFields(std::string_view text);

// Five fields per kind; missing or non-numeric fields count as 0.
std::array<KindCounts, kRecordKinds> ParseSummary(std::string_view text);
Object SummaryObject(const std::array<KindCounts, kRecordKinds> &counts);

// One record in its kind's layout; device texts become UTF-8.
Object RecordObject(int kind, int number, std::string_view text);

// DDMMYY and HHMMSS as DD/MM/YY and HH:MM:SS; anything else unchanged.
std::string ShowDate(std::string_view ddmmyy);
std::string ShowTime(std::string_view hhmmss);

}  // namespace korvane::cli
