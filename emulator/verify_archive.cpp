/*
 * Checks an archive of signed documents: walks the tree, pairs each document with its signature
 * file by name, recomputes HMAC-SHA1 signatures with the given key and prints one line per
 * mismatch to out. While documents are seen, Verifier files every signature line under its closure
 * and daily number. Only Finish checks the Z files, rebuilding each closure word from that day's
 * signatures in daily order. Files are sorted first, so the output order, and which of two
 * clashing lines is named as the earlier one, are fixed for a given tree. A final summary line
 * prints the counts held in the returned ArchiveVerdict.
 */
#include "emulator/verify_archive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "emulator/model/signer.h"

namespace korvane::emu {

namespace {

namespace fs = std::filesystem;

// Lines are separated by CR LF, not ended by it. A line end after the last line leaves an empty
// part, and that part then fails as a signature line.
constexpr std::string_view kLineEnd = "\r\n";
// The header a re-created signature file starts with: 55 bytes of DOS Greek
// between three asterisks on each side.
constexpr std::size_t kRecoveryHeaderSize = 55;

// An empty file reads as an empty string; only a failed open or a read error gives nullopt.
std::optional<std::string> ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Empty text is not digits, so a missing field never passes as the number 0.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// There is no overflow check: callers pass at most nine digits, so the largest value is 999999999,
// within int.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Splits at each single space and keeps empty words, so "a  b" gives three words and "" gives one
// empty word. The parsers' exact word counts therefore reject doubled or trailing blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t blank = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

// Always returns at least one part, even for empty text, which the callers' use of parts.front()
// relies on.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(separator, at);
    if (next == std::string_view::npos) {
      parts.push_back(text.substr(at));
      return parts;
    }
    parts.push_back(text.substr(at, next - at));
    at = next + separator.size();
  }
}

// Only the size and the asterisks at both ends are checked; the bytes between are not compared.
bool IsRecoveryHeader(std::string_view part) {
  return part.size() == kRecoveryHeaderSize && part.substr(0, 3) == "***" && part.substr(part.size() - 3) == "***";
}

// "<signature> <daily> <total> <YYMMDDHHMM> <serial>".
struct SignatureLine {
  std::string signature;
  int daily = 0;
};
// The daily number must have 4 to 9 digits, the total at least 8, the time exactly 10, and the
// serial may be any non-empty word. Only the signature and the daily number are kept.
std::optional<SignatureLine> ParseSignatureLine(std::string_view line) {
  const auto words = Words(line);
  if (words.size() != 5 || words[0].empty() || words[1].size() < 4 || words[1].size() > 9 || !AllDigits(words[1]) ||
      words[2].size() < 8 || !AllDigits(words[2]) || words[3].size() != 10 || !AllDigits(words[3]) ||
      words[4].empty()) {
    return std::nullopt;
  }
  return SignatureLine{std::string(words[0]), Number(words[1])};
}

// A report's last line: "<signature> <YYMMDDHHMM> <zzzz>".
std::optional<std::string> ParseReportLine(std::string_view line) {
  const auto words = Words(line);
  if (words.size() != 3 || words[0].empty() || words[1].size() != 10 || !AllDigits(words[1]) ||
      words[2].size() != 4 || !AllDigits(words[2])) {
    return std::nullopt;
  }
  return std::string(words[0]);
}

// The closure and daily number a document's name carries: "...<zzzz><dddd>".
std::optional<std::pair<int, int>> ZAndDaily(std::string_view stem) {
  // Example: stem "R00120045" ends in "00120045", giving closure 12 and daily number 45. With
  // fewer than eight trailing digits the result is nullopt, and the file's lines are then filed
  // under no day.
  if (stem.size() < 8 || !AllDigits(stem.substr(stem.size() - 8))) return std::nullopt;
  return std::pair{Number(stem.substr(stem.size() - 8, 4)), Number(stem.substr(stem.size() - 4))};
}

struct DaySignature {
  std::string signature;
  bool recovery = false;
  std::string where;
};

class Verifier {
 public:
  Verifier(const fs::path &root, const std::string &key, std::FILE *out) : root_(root), key_(key), out_(out) {}

  void Document(const fs::path &document, const fs::path &signature_file, std::string_view stem) {
    const auto bytes = ReadAll(document);
    const auto lines = ReadAll(signature_file);
    if (!bytes) return Mismatch(document, "cannot be read");
    if (!lines) return Mismatch(document, "has no signature file");
    ++verdict_.documents;
    // The document's own signature, which each line of its signature file must equal.
    const std::string signed_as = HmacSha1Hex(key_, *bytes);

    auto parts = Split(*lines, kLineEnd);
    // A re-created file's header is dropped, and every line after it counts as a recovery line.
    const bool recreated = IsRecoveryHeader(parts.front());
    if (recreated) parts.erase(parts.begin());

    // A report's signature file holds its last line; the device signed the
    // text lines, each ended with a line feed.
    if (!recreated && parts.size() == 1) {
      // A single line that is not re-created and parses as a report line marks a report; any other
      // file goes to Lines as signature lines.
      if (const auto report = ParseReportLine(parts.front())) {
        ++verdict_.reports;
        std::string printed;
        // Example: "A\r\nB\r\n" splits into "A", "B" and "", the empty last part is dropped, and
        // the signed text becomes "A\nB\n".
        auto texts = Split(*bytes, kLineEnd);
        if (texts.back().empty()) texts.pop_back();  // after the last line's end
        for (std::string_view text : texts) printed.append(text).append("\n");
        // A report's signature is filed under no day, so no Z file covers it.
        if (*report != HmacSha1Hex(key_, printed)) Mismatch(document, "report does not match its signature");
        return;
      }
    }

    // Passing signed_as makes Lines compare each line with the document's signature.
    Lines(signature_file, parts, recreated, stem, &signed_as);
  }

  // A signature file whose document is gone: its lines still belong to their day.
  void Orphan(const fs::path &signature_file, std::string_view stem) {
    const auto lines = ReadAll(signature_file);
    if (!lines) return Mismatch(signature_file, "cannot be read");
    // The missing document counts as one mismatch, but the lines are still filed, so the closure
    // check can count them.
    Mismatch(signature_file, "has no document beside it");
    auto parts = Split(*lines, kLineEnd);
    const bool recreated = IsRecoveryHeader(parts.front());
    if (recreated) parts.erase(parts.begin());
    // An orphaned report has nothing more to check.
    if (!recreated && parts.size() == 1 && ParseReportLine(parts.front())) return;
    // Passes nullptr because, with no document, there is no signature to compare the lines with.
    Lines(signature_file, parts, recreated, stem, nullptr);
  }

  void Closure(const fs::path &z_file, int z) {
    const auto word = ReadAll(z_file);
    if (!word) return Mismatch(z_file, "cannot be read");
    ++verdict_.closures;
    // The word is the whole file content and is compared later without trimming, so a line end
    // after it makes it differ.
    closures_.push_back({z_file, z, *word});
  }

  // Z files are checked once every document has been seen.
  ArchiveVerdict Finish() {
    for (const auto &[path, z, word] : closures_) {
      // operator[] gives an empty day for a closure with no documents; the data is then "Z" and
      // the number alone, and no daily number counts as missing.
      const auto &day = days_[z];
      std::string data = "Z";
      char number[16];
      // %04d pads as in file names, so closure 12 gives "Z0012"; z comes from four digits, so it
      // is at most 9999.
      std::snprintf(number, sizeof number, "%04d", z);
      data += number;
      // Daily numbers must run from 1 without gaps: with 1, 2 and 5 on file, missing becomes "3,4"
      // and the word is not compared.
      int expected = 1;
      std::string missing;
      for (const auto &[daily, entry] : day) {
        for (; expected < daily; ++expected) {
          if (!missing.empty()) missing += ',';
          missing += std::to_string(expected);
        }
        // The inner map keeps daily numbers ascending, so signatures are joined in daily order
        // with no separator.
        data += entry.signature;
        expected = daily + 1;
      }
      if (!missing.empty()) {
        Mismatch(path, "closure " + std::to_string(z) + ": daily numbers " + missing +
                           " are not in the archive, closure word not checked");
      } else if (word != HmacSha1Hex(key_, data)) {
        Mismatch(path, "closure word does not match the day's " + std::to_string(day.size()) + " signatures");
      }
    }
    return verdict_;
  }

  void Mismatch(const fs::path &path, const std::string &what) {
    // Paths are printed relative to the archive root.
    Report(path.lexically_relative(root_).string() + ": " + what);
  }
  // Every report, whether from Mismatch or from a clash in Remember, counts as one mismatch.
  void Report(const std::string &line) {
    std::fprintf(out_, "%s\n", line.c_str());
    ++verdict_.mismatches;
  }

 private:
  // Checks each line against the document's signature (when there is a
  // document) and files it under its day.
  void Lines(const fs::path &signature_file, const std::vector<std::string_view> &parts, bool recreated,
             std::string_view stem, const std::string *signed_as) {
    const auto place = ZAndDaily(stem);
    // Covers an empty file, which splits to one empty part, and a header with no lines, which
    // leaves no parts.
    if (parts.empty() || (parts.size() == 1 && parts.front().empty())) {
      return Mismatch(signature_file, "holds no signature line");
    }
    const std::string file = signature_file.lexically_relative(root_).string();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string which = "line " + std::to_string(i + 1);
      const auto line = ParseSignatureLine(parts[i]);
      if (!line) {
        Mismatch(signature_file, which + " is not a signature line");
        continue;
      }
      ++verdict_.lines;
      if (signed_as && line->signature != *signed_as) {
        Mismatch(signature_file, which + ": the document beside it does not match this signature");
      }
      // Only the first line of a file that was not re-created is the document's original
      // signature. Later lines, and every line of a re-created file, are recovery lines and are
      // exempt from the name check.
      const bool recovery = recreated || i > 0;
      if (!recovery && place && place->second != line->daily) {
        Mismatch(signature_file, which + " gives daily number " + std::to_string(line->daily) + ", the name " +
                                     std::to_string(place->second));
      }
      // Each line is filed under the closure from the name but the daily number from the line
      // itself.
      if (place) Remember(place->first, line->daily, {line->signature, recovery, file + " " + which});
    }
  }

  void Remember(int z, int daily, DaySignature entry) {
    auto &day = days_[z];
    auto found = day.find(daily);
    // The first line seen for a closure and daily number is stored as it is.
    if (found == day.end()) {
      day.emplace(daily, std::move(entry));
      return;
    }
    // Re-signing after the device lost its working memory issues the day's
    // numbers again: the later line is the one the closure covers.
    if (entry.recovery && !found->second.recovery) {
      found->second = std::move(entry);
    } else if (entry.recovery == found->second.recovery && entry.signature != found->second.signature) {
      // Two lines of the same kind with different signatures for one number are reported. An
      // original line after a recovery line, or the same signature twice, passes silently.
      Report(entry.where + ": closure " + std::to_string(z) + " daily number " + std::to_string(daily) +
             " is also signed in " + found->second.where);
    }
  }

  struct ZFile {
    fs::path path;
    int z;
    std::string word;
  };
  fs::path root_;
  std::string key_;
  std::FILE *out_;
  ArchiveVerdict verdict_;
  // Closure number, then daily number, then the signature that the closure word covers.
  std::map<int, std::map<int, DaySignature>> days_;
  // Z files read so far, held until Finish.
  std::vector<ZFile> closures_;
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ArchiveVerdict VerifyArchive(const std::string &root, const std::string &key, std::FILE *out) {
  Verifier verifier(root, key, out);
  std::error_code error;
  std::vector<fs::path> files;
  // A root that cannot be opened gives a verdict marked unreadable, with no counts.
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  if (error) {
    std::fprintf(out, "%s: cannot be read (%s)\n", root.c_str(), error.message().c_str());
    ArchiveVerdict verdict;
    verdict.unreadable = true;
    return verdict;
  }
  // A failing step stops the whole walk; the files gathered so far are not checked.
  for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) {
      std::fprintf(out, "%s: the walk stopped (%s)\n", root.c_str(), error.message().c_str());
      ArchiveVerdict verdict;
      verdict.unreadable = true;
      return verdict;
    }
    if (walk->is_regular_file(error)) files.push_back(walk->path());
  }
  // Sorting makes the checking order independent of the order the directories list their files.
  std::sort(files.begin(), files.end());

  for (const fs::path &file : files) {
    const std::string name = file.filename().string();
    // Documents filed under their own names and those kept under safe names.
    for (const auto &[document_end, signature_end] :
         {std::pair<std::string_view, std::string_view>{"_a.txt", "_b.txt"}, {"_a.unfiled", "_b.unfiled"}}) {
      // "_a" is the document and "_b" its signature file in the same folder with the same stem. A
      // "_b" file is handled on its own only when its "_a" file is absent; otherwise the
      // document's pass reads it.
      if (EndsWith(name, document_end)) {
        const std::string stem = name.substr(0, name.size() - document_end.size());
        verifier.Document(file, file.parent_path() / (stem + std::string(signature_end)), stem);
      } else if (EndsWith(name, signature_end)) {
        const std::string stem = name.substr(0, name.size() - signature_end.size());
        std::error_code missing;
        // When existence cannot be determined, exists with an error code returns false, so the
        // file is also treated as an orphan.
        if (!fs::exists(file.parent_path() / (stem + std::string(document_end)), missing)) {
          verifier.Orphan(file, stem);
        }
      }
    }
    for (std::string_view z_end : {"_c.txt", "_c.unfiled"}) {
      if (!EndsWith(name, z_end)) continue;
      const std::string_view stem = std::string_view(name).substr(0, name.size() - z_end.size());
      // Example: "S0012_c.txt" has stem "S0012", whose last four digits give closure 12.
      if (stem.size() >= 4 && AllDigits(stem.substr(stem.size() - 4))) {
        verifier.Closure(file, Number(stem.substr(stem.size() - 4)));
      } else {
        verifier.Mismatch(file, "a Z file whose name carries no closure number");
      }
    }
  }
  // Finish runs only after every file, because a Z word needs all of its day's signatures whatever
  // the sort order.
  ArchiveVerdict verdict = verifier.Finish();
  std::fprintf(out, "%d documents, %d signature lines, %d reports, %d Z files checked: %d mismatches\n",
               verdict.documents, verdict.lines, verdict.reports, verdict.closures, verdict.mismatches);
  return verdict;
}

}  // namespace korvane::emu
