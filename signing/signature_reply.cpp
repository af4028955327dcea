/*
 * Scans the device's close reply, slashes already turned to blanks, into the seven SignatureReply
 * fields and three counts, and builds the archive's texts from them. ScanWords and ScanWholeWords
 * share one scanner, and only the whole-word form reports a cut word, which leaves
 * ScanSignatureReply's reply incomplete. SignatureLine joins the fields that ArchiveDate,
 * ArchiveTime and Padded shape.
 */
#include "signing/signature_reply.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/status_fields.h"

namespace korvane::signing {
namespace {

using protocol::IsBlank;

// Up to count words, each cut to max_word characters; *cut tells whether any was.
std::vector<std::string> Words(std::string_view spaced_reply, std::size_t count, std::size_t max_word, bool *cut) {
  std::vector<std::string> words;
  *cut = false;
  std::size_t at = 0;
  while (words.size() < count) {
    while (at < spaced_reply.size() && IsBlank(spaced_reply[at])) ++at;
    if (at >= spaced_reply.size()) break;
    std::size_t end = at;
    while (end < spaced_reply.size() && !IsBlank(spaced_reply[end])) ++end;
    // A long word is flagged but not stopped: the scan still moves past all of it, so its tail
    // never becomes the next word.
    if (end - at > max_word) *cut = true;
    words.emplace_back(spaced_reply.substr(at, std::min(end - at, max_word)));
    at = end;
  }
  return words;
}

}  // namespace

// The device sends counts without a sign; a number beyond the range of a long is no number.
bool ReadDecimal(std::string_view word, int max_digits, long *value) {
  std::size_t end = 0;
  // Stops after max_digits digits: with 4, "12345" reads 1234.
  while (end < word.size() && word[end] >= '0' && word[end] <= '9' &&
         (max_digits == 0 || end < static_cast<std::size_t>(max_digits)))
    ++end;
  if (end == 0) return false;
  // from_chars fails on a digit run too large for a long, which makes this false.
  const auto [ptr, error] = std::from_chars(word.data(), word.data() + end, *value);
  return error == std::errc() && ptr == word.data() + end;
}

std::vector<std::string> ScanWords(std::string_view spaced_reply, std::size_t count) {
  bool cut = false;
  return Words(spaced_reply, count, kMaxWord, &cut);
}

bool ScanWholeWords(std::string_view spaced_reply, std::size_t count, std::size_t max_word,
                    std::vector<std::string> *words) {
  bool cut = false;
  *words = Words(spaced_reply, count, max_word, &cut);
  return !cut;
}

SignatureReply ScanSignatureReply(std::string_view spaced_reply, int z_max_digits) {
  SignatureReply reply;
  std::vector<std::string> words;
  // Fewer than seven words leave the later fields empty and complete false.
  const bool whole = ScanWholeWords(spaced_reply, 7, kMaxWholeWord, &words);
  std::string *const fields[] = {&reply.total, &reply.daily,  &reply.date, &reply.time,
                                 &reply.signature, &reply.serial, &reply.z};
  for (std::size_t i = 0; i < words.size(); ++i) *fields[i] = words[i];
  reply.total_read = ReadDecimal(reply.total, 8, &reply.total_count);
  reply.daily_read = ReadDecimal(reply.daily, 4, &reply.daily_count);
  reply.z_read = ReadDecimal(reply.z, z_max_digits, &reply.z_number);
  reply.complete = whole && words.size() == 7 && reply.total_read && reply.daily_read && reply.z_read;
  return reply;
}

std::string ArchiveDate(std::string_view ddmmyy) {
  if (ddmmyy.size() != 6) return {};
  std::string date;
  // "311224" gives "24", "12", "31", so "241231".
  date.append(ddmmyy.substr(4, 2));
  date.append(ddmmyy.substr(2, 2));
  date.append(ddmmyy.substr(0, 2));
  return date;
}

// A word shorter than four characters is kept whole, since substr stops at its end.
std::string ArchiveTime(std::string_view time) { return std::string(time.substr(0, 4)); }

std::string Padded(long value, int width) {
  char text[32];
  // A value wider than width is printed in full: 12345 at width 4 stays "12345".
  std::snprintf(text, sizeof text, "%0*ld", width, value);
  return text;
}

std::string SignatureLine(const SignatureReply &reply) {
  // With daily 7, total 123, date "311224" and time "235959", the line reads "SIG 0007 00000123
  // 2412312359 SER".
  return reply.signature + " " + Padded(reply.daily_count, 4) + " " + Padded(reply.total_count, 8) + " " +
         ArchiveDate(reply.date) + ArchiveTime(reply.time) + " " + reply.serial;
}

}  // namespace korvane::signing
