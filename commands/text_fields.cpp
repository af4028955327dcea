/*
 * Helpers that split device replies into words or signed numbers once slashes become spaces, and
 * that measure, cut or pick characters from caller texts within a bound.
 */
#include "commands/text_fields.h"

#include <cstring>
#include <limits>

#include "link/connection.h"
#include "protocol/status_fields.h"

namespace korvane::commands {
namespace {

using protocol::IsBlank;

// Reads the six positions without checking them; callers check the length first, as GetReportDate
// does with HasLength.
std::string Pick(const char *text, const std::size_t (&positions)[6]) {
  std::string out;
  for (std::size_t p : positions) out += text[p];
  return out;
}

}  // namespace

std::vector<std::string> ReplyWords(std::string_view reply) {
  const std::string text = protocol::SlashesToSpaces(reply);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // Runs of blanks separate words, so empty fields yield no word.
    if (i > start) words.emplace_back(text, start, i - start);
  }
  return words;
}

std::string_view WordAt(const std::vector<std::string> &words, std::size_t index) {
  return index < words.size() ? words[index] : std::string_view{};
}

std::size_t ScanNumbers(std::string_view reply, int32_t *const *out, std::size_t count) {
  const std::string text = protocol::SlashesToSpaces(reply);
  std::size_t i = 0, read = 0;
  // Stops at the first field that is not a number or that overflows int32, and returns how many
  // were stored: "12/-7/x" with count 3 gives 2.
  for (; read < count; ++read) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
    // Past 2^32 the digits no longer matter: the number is out of range anyway.
    constexpr int64_t kCap = int64_t{1} << 32;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (value < kCap) value = value * 10 + (text[i] - '0');
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) break;
    *out[read] = static_cast<int32_t>(value);
  }
  return read;
}

std::string_view CutText(const char *text, std::size_t limit) { return {text, ::strnlen(text, limit)}; }

// True when the first length bytes hold no zero; longer texts pass too.
bool HasLength(const char *text, std::size_t length) { return ::strnlen(text, length) == length; }

std::string ShortDate(const char *date) { return Pick(date, {0, 1, 3, 4, 8, 9}); }
std::string ShortTime(const char *time) { return Pick(time, {0, 1, 3, 4, 6, 7}); }

}  // namespace korvane::commands
