/*
 * Turns the device's slash-separated fiscal memory replies into output objects. SplitFields cuts a
 * reply into fields, and ParseSummary reads four counts for each of the four record kinds from
 * them. SummaryObject names those counts with kKindNames, and RecordObject lays out one record by
 * its kind. Device texts go through FromDevice, and date and time fields go through ShowDate and
 * ShowTime. Missing or malformed fields never fail: counts become 0 and other fields become text.
 */
#include "fiscal_memory_view.h"

#include <charconv>

#include "text.h"

namespace korvane::cli {
namespace {

// True only for exactly `length` ASCII digits, so a signed or shorter value is rejected.
bool AllDigits(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A missing index, an empty field, trailing non-digits or a value beyond int64_t all give 0,
// because from_chars must both succeed and consume the whole field.
int64_t NumberOr0(const std::vector<std::string> &fields, std::size_t index) {
  if (index >= fields.size()) return 0;
  int64_t value = 0;
  const std::string &f = fields[index];
  const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), value);
  return error == std::errc() && end == f.data() + f.size() ? value : 0;
}

// Numbers as numbers, anything else as (converted) text.
Value FieldValue(const std::vector<std::string> &fields, std::size_t index) {
  if (index >= fields.size()) return std::string();
  const std::string &f = fields[index];
  int64_t value = 0;
  const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), value);
  // The empty check keeps an empty field as text. "-7" becomes a number, while "7a" or "+7" stays
  // text.
  if (!f.empty() && error == std::errc() && end == f.data() + f.size()) return value;
  return FromDevice(f);
}

std::string TextField(const std::vector<std::string> &fields, std::size_t index) {
  return index < fields.size() ? FromDevice(fields[index]) : std::string();
}

}  // namespace

const std::array<const char *, kRecordKinds> kKindNames = {"header_changes", "cmos_faults", "technician_interventions",
                                                           "z_closures"};

std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  // One trailing slash is dropped, so "a/b/" and "a/b" both give two fields. Inner empty fields
  // stay, so "a//b" gives three, and "/" gives one empty field.
  if (text.back() == '/') text.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    fields.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return fields;
}

std::array<KindCounts, kRecordKinds> ParseSummary(std::string_view text) {
  const auto fields = SplitFields(text);
  std::array<KindCounts, kRecordKinds> counts{};
  for (int k = 0; k < kRecordKinds; ++k) {
    // Kind k takes fields 5k+1 to 5k+4 as registered, capacity, damaged and sound; for kind 1 that
    // is fields 6 to 9.
    const std::size_t n = static_cast<std::size_t>(k) * 5;  // the group's first field is not used
    counts[k] = {NumberOr0(fields, n + 1), NumberOr0(fields, n + 2), NumberOr0(fields, n + 3),
                 NumberOr0(fields, n + 4)};
  }
  return counts;
}

Object SummaryObject(const std::array<KindCounts, kRecordKinds> &counts) {
  Object summary;
  for (int k = 0; k < kRecordKinds; ++k) {
    summary.push_back({kKindNames[k], Object{{"registered", counts[k].registered},
                                             {"capacity", counts[k].capacity},
                                             {"damaged", counts[k].damaged},
                                             {"sound", counts[k].sound}}});
  }
  return summary;
}

std::string ShowDate(std::string_view d) {
  if (!AllDigits(d, 6)) return std::string(d);
  return std::string(d.substr(0, 2)) + "/" + std::string(d.substr(2, 2)) + "/" + std::string(d.substr(4, 2));
}

std::string ShowTime(std::string_view t) {
  if (!AllDigits(t, 6)) return std::string(t);
  return std::string(t.substr(0, 2)) + ":" + std::string(t.substr(2, 2)) + ":" + std::string(t.substr(4, 2));
}

Object RecordObject(int kind, int number, std::string_view text) {
  const auto f = SplitFields(text);
  // `at` counts fields from 1, so at(2) and at(3) are the second and third fields. FieldValue and
  // TextField count from 0, so "z" is the fourth field.
  auto at = [&](std::size_t field) { return field - 1 < f.size() ? f[field - 1] : std::string(); };
  Object record{{"kind", kind < kRecordKinds && kind >= 0 ? kKindNames[kind] : "unknown"},
                {"number", number},
                {"date", ShowDate(at(2))},
                {"time", ShowTime(at(3))},
                {"z", FieldValue(f, 3)}};
  if (kind == 0) {
    record.push_back({"lines", FieldValue(f, 4)});
    std::vector<Value> lines;
    // Kind 0 holds six mode/text pairs from index 5 on. Pair i reads indexes 5+2i and 6+2i, so the
    // last pair is 15 and 16.
    for (std::size_t i = 0; i < 6; ++i)
      lines.push_back(Object{{"mode", FieldValue(f, 5 + 2 * i)}, {"text", TextField(f, 6 + 2 * i)}});
    record.push_back({"header", std::move(lines)});
  } else if (kind == 3) {
    record.push_back({"fiscal_memory_disconnections", FieldValue(f, 4)});
    record.push_back({"printer_disconnections", FieldValue(f, 5)});
    record.push_back({"ethed_disconnections", FieldValue(f, 6)});
    record.push_back({"receipts", FieldValue(f, 7)});
    record.push_back({"day_count", FieldValue(f, 8)});
    record.push_back({"closure_text", TextField(f, 9)});
  }
  record.push_back({"raw", FromDevice(text)});
  return record;
}

}  // namespace korvane::cli
