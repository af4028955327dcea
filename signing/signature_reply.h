// The device's answer to the close of a signature block, and the texts the archive makes of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::signing {

// Room for one scanned word: longer words are cut to this many characters.
inline constexpr std::size_t kMaxWord = 79;

// Replies whose words become archive names, lines and Z files are read into this much room and
// kept whole: a reply that fills it, or holds a word longer than kMaxWholeWord, is not used.
inline constexpr std::size_t kWholeReplySize = 1000;
inline constexpr std::size_t kMaxWholeWord = 255;
// True when a reply read into kWholeReplySize may have been cut.
inline bool FillsWholeReply(std::string_view reply) { return reply.size() + 1 >= kWholeReplySize; }

// The seven words of the close reply, in the device's order, kept as scanned,
// with the numbers read from the three numeric ones.
struct SignatureReply {
  std::string total;      // total signature count, at most 8 digits
  std::string daily;      // signature count of the open day, at most 4 digits
  std::string date;       // DDMMYY
  std::string time;       // HHMMSS; the archive uses its first four characters
  std::string signature;  // the signature of the block's data
  std::string serial;     // the device's serial number
  std::string z;          // the closure the signature belongs to
  long total_count = 0;
  long daily_count = 0;
  long z_number = 0;
  bool total_read = false;
  bool daily_read = false;
  bool z_read = false;
  // All seven words were there, whole, and the three numbers could be read.
  bool complete = false;
};

// Scans a reply that has been through SlashesToSpaces. Words are kept whole; a reply with a word
// longer than kMaxWholeWord is not complete. A numeric field is read from the
// leading digits of its word, at most 8 for the total and 4 for the daily count, and at most
// z_max_digits for the Z number (0: any number of digits that fits). Words never run into
// each other: a word with more digits than its field takes is cut, not split.
SignatureReply ScanSignatureReply(std::string_view spaced_reply, int z_max_digits);

// Reads the leading digits of a word, at most max_digits of them (0: as many as fit a long).
// False when the word does not start with a digit.
bool ReadDecimal(std::string_view word, int max_digits, long *value);

// Up to count blank-separated words, each cut to kMaxWord characters.
std::vector<std::string> ScanWords(std::string_view spaced_reply, std::size_t count);

// Up to count blank-separated words, whole. False when one of them is longer than max_word
// characters: such a reply is refused, never read with a word cut short.
bool ScanWholeWords(std::string_view spaced_reply, std::size_t count, std::size_t max_word,
                    std::vector<std::string> *words);

// DDMMYY to YYMMDD. Empty (an unusable reply) when the word is not exactly 6 characters.
std::string ArchiveDate(std::string_view ddmmyy);

// The time word cut to HHMM.
std::string ArchiveTime(std::string_view time);

// "%s %04d %08d %s%s %s": signature, daily count, total count, YYMMDD, HHMM, serial.
std::string SignatureLine(const SignatureReply &reply);

// Zero-padded decimal, as "%0*ld" prints it.
std::string Padded(long value, int width);

}  // namespace korvane::signing
