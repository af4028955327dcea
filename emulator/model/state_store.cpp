/*
 * Keeps the device state on disk as a text snapshot plus an append-only journal. SerializeState
 * writes one keyed line per value or record, with texts escaped into single words, and ends with a
 * SHA-256 sum of everything before it; ParseState checks that sum, then every word and range.
 * Compact saves a snapshot and restarts the journal under a first line naming its sum; Append
 * needs that open journal, and ReadJournal returns entries only when the sum matches the
 * snapshot's.
 */
#include "emulator/model/state_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "protocol/status_fields.h"

namespace korvane::emu {

namespace {

// ParseState rejects a file whose first line is not exactly this text.
constexpr std::string_view kVersionLine = "korvane-emu-state 1";
// Prefix of the last line, followed by the lowercase SHA-256 hex of every byte before that line.
constexpr std::string_view kSumKey = "sum ";
// Year 3000: far beyond any clock the device accepts, far below any overflow.
constexpr long long kLatestMoment = 32503680000LL;
constexpr long long kMaxCount = 1'000'000'000'000LL;

// Lowercase hex, 64 digits for SHA-256; an empty string if EVP_Digest fails.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// Texts are written as "=" and the bytes, with blanks, controls, "%" and
// bytes from 0x7F up as %XX, so every value is one word and "=" alone is empty.
std::string Text(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "=";
  for (unsigned char c : bytes) {
    // The escape keeps a value free of blanks and line ends: '%' becomes %25, a line end %0A, a
    // blank %20; an '=' inside the text stays as is.
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Key writes the key with no leading blank, each Int or Str appends a blank and one word, End adds
// the line end; calls chain.
class LineWriter {
 public:
  LineWriter &Key(std::string_view key) {
    out_ << key;
    return *this;
  }
  LineWriter &Int(long long value) {
    out_ << ' ' << value;
    return *this;
  }
  LineWriter &Str(std::string_view bytes) {
    out_ << ' ' << Text(bytes);
    return *this;
  }
  void End() { out_ << '\n'; }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Reads the words of one line in order; any bad word marks the line bad.
class LineReader {
 public:
  // Reads only clear ok_, so a line is judged once, by Done, after every read.
  explicit LineReader(std::vector<std::string_view> words) : words_(std::move(words)) {}
  // from_chars must use the whole word, so an empty word, '12x' or a number beyond long long marks
  // the line bad.
  long long Int() {
    std::string_view word = Next();
    long long value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) ok_ = false;
    return value;
  }
  // An out-of-range value is still cast and returned, but the line is already marked bad.
  int SmallInt(long long low, long long high) { return static_cast<int>(Bounded(low, high)); }
  long long Bounded(long long low, long long high) {
    long long value = Int();
    if (value < low || value > high) ok_ = false;
    return value;
  }
  // A moment, or a distance between two, that any sum of the device's times keeps in range.
  std::time_t Moment() { return static_cast<std::time_t>(Bounded(0, kLatestMoment)); }
  long long Count() { return Bounded(0, kMaxCount); }
  // Inverse of Text: the word must start with '=', each %XX turns back into one byte, and '='
  // alone gives the empty string.
  std::string Str() {
    std::string_view word = Next();
    std::string bytes;
    if (word.empty() || word[0] != '=') {
      ok_ = false;
      return bytes;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (word[i] != '%') {
        bytes += word[i];
        continue;
      }
      // Both digits must lie inside the word: in '=%4', i + 2 equals the size, so the line is bad.
      int high = i + 2 < word.size() ? protocol::HexDigitValue(word[i + 1]) : -1;
      int low = i + 2 < word.size() ? protocol::HexDigitValue(word[i + 2]) : -1;
      if (high < 0 || low < 0) {
        ok_ = false;
        return bytes;
      }
      // %25, for example, gives 2 * 16 + 5 = 37, the '%' byte.
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    }
    return bytes;
  }
  // True when every word was read and every one was sound.
  bool Done() const { return ok_ && next_ == words_.size(); }

 private:
  // Reading past the last word marks the line bad and yields an empty word, which Int and Str
  // reject as well.
  std::string_view Next() {
    if (next_ >= words_.size()) {
      ok_ = false;
      return {};
    }
    return words_[next_++];
  }
  std::vector<std::string_view> words_;
  std::size_t next_ = 0;
  bool ok_ = true;
};

// An empty line gives no words; two blanks in a row give an empty word, which every reader
// rejects.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

// All six lines go out, mode then text, whatever the line count says; ReadHeader reads the same
// order.
void WriteHeader(LineWriter &line, const Header &header) {
  for (const HeaderLine &entry : header) line.Int(entry.mode).Str(entry.text);
}

Header ReadHeader(LineReader &line) {
  Header header;
  for (HeaderLine &entry : header) {
    entry.mode = line.SmallInt(0, 4);
    entry.text = line.Str();
  }
  return header;
}

// Order total, daily, when, signature, read back word for word by ReadSignature.
void WriteSignature(LineWriter &line, const SignatureRecord &record) {
  line.Int(record.total).Int(record.daily).Int(record.when).Str(record.signature);
}

SignatureRecord ReadSignature(LineReader &line) {
  SignatureRecord record;
  record.total = line.Count();
  record.daily = line.SmallInt(1, 1LL << 30);
  record.when = line.Moment();
  record.signature = line.Str();
  return record;
}

LoadStateResult Damaged(std::string message) {
  LoadStateResult result;
  result.outcome = LoadStateResult::Outcome::kDamaged;
  result.error = std::move(message);
  return result;
}

// fsyncs the folder holding path, so a file created or renamed there is recorded: 'state' uses
// '.', '/state' uses '/', 'a/b/state' uses 'a/b'.
bool SyncFolderOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string SavingPath(const std::string &path) { return path + ".saving"; }
std::string JournalPath(const std::string &path) { return path + ".journal"; }

// Lines follow a fixed order; each record key repeats once per record in vector order, and the sum
// line covers body as built.
std::string SerializeState(const DeviceState &state) {
  LineWriter out;
  out.Key(kVersionLine).End();
  out.Key("clock_offset").Int(state.clock_offset).End();
  out.Key("day_start").Int(state.day_start).End();
  out.Key("signatures").Int(state.total_signatures).Int(state.daily_signatures).End();
  // Written only when set; ParseState accepts zero or one such line.
  if (state.last_signature) {
    out.Key("last_signature");
    WriteSignature(out, *state.last_signature);
    out.End();
  }
  for (const auto &record : state.day_signatures) {
    out.Key("day_signature");
    WriteSignature(out, record);
    out.End();
  }
  out.Key("display");
  for (const auto &text : state.display) out.Str(text);
  out.End();
  out.Key("vat");
  for (const auto &text : state.vat_rates) out.Str(text);
  out.End();
  out.Key("receipt");
  for (const auto &text : state.receipt_standard) out.Str(text);
  out.End();
  out.Key("header").Int(state.header_leading).Int(state.header_line_count);
  WriteHeader(out, state.header);
  out.End();
  for (const auto &record : state.header_records) {
    out.Key("header_record").Int(record.when).Int(record.z).Int(record.line_count);
    WriteHeader(out, record.lines);
    out.End();
  }
  for (const auto &record : state.cmos_records) out.Key("cmos_record").Int(record.when).Int(record.z).End();
  for (const auto &record : state.technician_records) {
    out.Key("technician_record").Int(record.when).Int(record.z).End();
  }
  for (const auto &record : state.closures) {
    out.Key("closure")
        .Int(record.number)
        .Int(record.when)
        .Int(record.fiscal_memory_disconnections)
        .Int(record.printer_disconnections)
        .Int(record.ethed_disconnections)
        .Int(record.total_signatures)
        .Int(record.daily_signatures)
        .Str(record.word)
        .End();
  }
  // Both flags go out as 0 or 1, the only values ParseState accepts back.
  out.Key("block").Int(state.block_open ? 1 : 0).Int(state.block_recovery ? 1 : 0).Str(state.block_data).End();
  out.Key("recovery").Int(state.recovery_pending).End();
  std::string body = out.str();
  return body + std::string(kSumKey) + Sha256Hex(body) + "\n";
}

LoadStateResult ParseState(const std::string &text) {
  // The checksum line comes last and covers every byte before it.
  if (text.empty() || text.back() != '\n') return Damaged("state file is truncated (no final line end)");
  // Starting at size - 2 skips the final line end to find the one before the sum line; a one-line
  // file gives npos, so the body is empty.
  std::size_t last_line = text.rfind('\n', text.size() - 2);
  std::size_t sum_start = last_line == std::string::npos ? 0 : last_line + 1;
  std::string_view sum_line(text.data() + sum_start, text.size() - sum_start - 1);
  if (sum_line.substr(0, kSumKey.size()) != kSumKey) return Damaged("state file has no checksum line at its end");
  std::string_view body(text.data(), sum_start);
  if (sum_line.substr(kSumKey.size()) != Sha256Hex(body)) return Damaged("state file checksum does not match");

  DeviceState state;
  std::map<std::string_view, int> seen;
  int line_number = 0;
  // The body stops right after a line end, so find always succeeds and remove_prefix stays inside
  // it.
  while (!body.empty()) {
    std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 1);
    ++line_number;
    if (line_number == 1) {
      if (line != kVersionLine) return Damaged("state file has an unknown version line: " + std::string(line));
      continue;
    }
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) return Damaged("state file line " + std::to_string(line_number) + " is empty");
    std::string_view key = words.front();
    // seen counts every key, known or not; its views point into text, which outlives the map.
    LineReader in(std::vector<std::string_view>(words.begin() + 1, words.end()));
    ++seen[key];
    if (key == "clock_offset") {
      state.clock_offset = in.Bounded(-kLatestMoment, kLatestMoment);
    } else if (key == "day_start") {
      state.day_start = in.Moment();
    } else if (key == "signatures") {
      state.total_signatures = in.Count();
      state.daily_signatures = in.SmallInt(0, 1LL << 30);
    } else if (key == "last_signature") {
      state.last_signature = ReadSignature(in);
    } else if (key == "day_signature") {
      state.day_signatures.push_back(ReadSignature(in));
    } else if (key == "display") {
      for (auto &text_value : state.display) text_value = in.Str();
    } else if (key == "vat") {
      for (auto &text_value : state.vat_rates) text_value = in.Str();
    } else if (key == "receipt") {
      for (auto &text_value : state.receipt_standard) text_value = in.Str();
    } else if (key == "header") {
      state.header_leading = in.SmallInt(-32768, 32767);
      state.header_line_count = in.SmallInt(0, kHeaderLines);
      state.header = ReadHeader(in);
    } else if (key == "header_record") {
      HeaderRecord record;
      record.when = in.Moment();
      record.z = in.SmallInt(0, 1 << 30);
      record.line_count = in.SmallInt(0, kHeaderLines);
      record.lines = ReadHeader(in);
      state.header_records.push_back(std::move(record));
    } else if (key == "cmos_record" || key == "technician_record") {
      EventRecord record;
      record.when = in.Moment();
      record.z = in.SmallInt(0, 1 << 30);
      (key == "cmos_record" ? state.cmos_records : state.technician_records).push_back(record);
    } else if (key == "closure") {
      ClosureRecord record;
      record.number = in.SmallInt(1, 1 << 30);
      record.when = in.Moment();
      record.fiscal_memory_disconnections = in.SmallInt(0, 1 << 30);
      record.printer_disconnections = in.SmallInt(0, 1 << 30);
      record.ethed_disconnections = in.SmallInt(0, 1 << 30);
      record.total_signatures = in.Count();
      record.daily_signatures = in.SmallInt(0, 1 << 30);
      record.word = in.Str();
      // Closures are numbered 1, 2, ... with no gap: the device looks them up by number.
      if (record.number != static_cast<int>(state.closures.size()) + 1) {
        return Damaged("state file line " + std::to_string(line_number) + ": closure out of sequence");
      }
      state.closures.push_back(std::move(record));
    } else if (key == "block") {
      state.block_open = in.SmallInt(0, 1) == 1;
      state.block_recovery = in.SmallInt(0, 1) == 1;
      state.block_data = in.Str();
    } else if (key == "recovery") {
      state.recovery_pending = in.SmallInt(0, 1 << 30);
    } else {
      return Damaged("state file line " + std::to_string(line_number) + " has an unknown key: " + std::string(key));
    }
    // Done also fails when a line has more words than its key reads, e.g. a 'recovery' line with
    // two numbers.
    if (!in.Done()) return Damaged("state file line " + std::to_string(line_number) + " is malformed");
  }
  // Only a file holding nothing but the sum line leaves line_number at 0.
  if (line_number == 0) return Damaged("state file has no version line");
  // Each of these keys must appear exactly once, a missing one counting as zero; record keys may
  // repeat or be absent.
  for (std::string_view key : {"clock_offset", "day_start", "signatures", "display", "vat", "receipt", "header",
                               "block", "recovery"}) {
    if (seen[key] != 1) return Damaged("state file must hold exactly one line " + std::string(key));
  }
  if (seen["last_signature"] > 1) return Damaged("state file holds more than one last_signature line");

  LoadStateResult result;
  result.outcome = LoadStateResult::Outcome::kLoaded;
  result.state = std::move(state);
  // The sum is handed back so ReadJournal can match the journal's first line to this snapshot.
  result.sum = std::string(sum_line.substr(kSumKey.size()));
  return result;
}

namespace {

// Writes to SavingPath(path), flushes, renames over path, then flushes the folder; a failure
// before the rename removes the temporary file, and errno is kept across close and unlink for the
// message.
bool SaveStateText(const std::string &text, const std::string &path, std::string *error) {
  auto fail = [&](const std::string &what) {
    if (error) *error = what + " (" + path + "): " + std::strerror(errno);
    return false;
  };
  // One fixed name, so that a device killed while saving leaves one file,
  // which the next save or start removes.
  const std::string temp = SavingPath(path);
  // O_TRUNC overwrites a temporary file left by an earlier stop.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create temporary state file");
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A write interrupted by a signal is retried; writing 0 bytes counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return fail("cannot write state file");
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushing before the rename keeps the new name from pointing at unflushed bytes.
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot flush state file");
  }
  ::close(fd);
  // rename replaces path in one step, so a reader sees the old snapshot or the new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot replace state file");
  }
  // This failure comes after the rename, so path may already hold the new text.
  if (!SyncFolderOf(path)) return fail("cannot flush the state file's folder");
  return true;
}

// The journal's first line is this prefix, blank included, then the snapshot's sum.
constexpr std::string_view kJournalVersion = "korvane-emu-journal 1 ";
constexpr std::size_t kEntryCheck = 16;  // hex digits of the entry's own checksum

// Writes all of `bytes` at the end of fd; false (errno set) when any is missing.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An entry is '<host_now> =<escaped command> <16 hex digits>' and a line end, the digits starting
// the SHA-256 of the text before them; host_now 1000 with '?/' begins '1000 =?/ '.
std::string EntryLine(std::time_t host_now, std::string_view command) {
  std::string line = std::to_string(static_cast<long long>(host_now)) + " " + Text(command);
  return line + " " + Sha256Hex(line).substr(0, kEntryCheck) + "\n";
}

}  // namespace

// Replaces the snapshot only; the journal is left as it is.
bool SaveState(const DeviceState &state, const std::string &path, std::string *error) {
  return SaveStateText(SerializeState(state), path, error);
}

// No journal file means success with no entries; any other stat failure or an unreadable file
// means failure.
JournalReadResult ReadJournal(const std::string &path, const std::string &sum) {
  JournalReadResult result;
  const std::string journal = JournalPath(path);
  struct stat info {};
  if (::stat(journal.c_str(), &info) != 0) {
    if (errno == ENOENT) result.ok = true;
    else result.error = "cannot read the journal " + journal + ": " + std::strerror(errno);
    return result;
  }
  std::ifstream in(journal, std::ios::binary);
  if (!in) {
    result.error = "cannot open the journal " + journal;
    return result;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    result.error = "cannot read the journal " + journal;
    return result;
  }
  std::string_view text = content.view();
  result.ok = true;
  const std::size_t header_end = text.find('\n');
  // A journal whose first line is torn, or that belongs to an older snapshot,
  // holds nothing the snapshot lacks.
  if (header_end == std::string_view::npos) return result;
  const std::string_view header = text.substr(0, header_end);
  // A complete first line of another format is damage, not a torn write.
  if (header.substr(0, kJournalVersion.size()) != kJournalVersion) {
    result.ok = false;
    result.error = journal + " has an unknown first line";
    return result;
  }
  if (header.substr(kJournalVersion.size()) != sum) return result;
  text.remove_prefix(header_end + 1);
  int line_number = 1;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // torn by a stop while writing: never answered
    const std::string_view line = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    const std::vector<std::string_view> words = Words(line.substr(0, line.size() - 1));
    // A line must have exactly three words; any other count hands the reader nothing, so Done
    // fails.
    LineReader reader(words.size() == 3 ? std::vector<std::string_view>{words[0], words[1]}
                                        : std::vector<std::string_view>{});
    JournalEntry entry;
    entry.host_now = reader.Moment();
    entry.command = reader.Str();
    // Rebuilding the line from the parsed values and comparing bytes checks the 16-digit sum and
    // refuses any other spelling of the same values.
    if (!reader.Done() || EntryLine(entry.host_now, entry.command) != line) {
      result.ok = false;
      // One damaged line drops every entry, those before it included.
      result.entries.clear();
      result.error = journal + " line " + std::to_string(line_number) + " is damaged";
      return result;
    }
    result.entries.push_back(std::move(entry));
  }
  return result;
}

StateJournal::~StateJournal() {
  if (fd_ >= 0) ::close(fd_);
}

// Saves the snapshot, then empties the journal and writes a first line naming the new sum; it
// opens the journal on first use, so Append works only after it.
bool StateJournal::Compact(const DeviceState &state, std::string *error) {
  const std::string text = SerializeState(state);
  if (!SaveStateText(text, path_, error)) return false;
  // The last 'sum ' in text starts the sum line, so header takes its 64 digits and the final line
  // end.
  const std::size_t sum_start = text.rfind(kSumKey);
  const std::string header =
      std::string(kJournalVersion) + text.substr(sum_start + kSumKey.size());  // ends with the line end
  const std::string journal = JournalPath(path_);
  auto fail = [&](const std::string &what) {
    if (error) *error = what + " (" + journal + "): " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  };
  // The descriptor is kept for later Appends; O_APPEND puts every write at the current end.
  if (fd_ < 0) fd_ = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) return fail("cannot open the journal");
  // The snapshot now holds every entry; the old entries name the old snapshot,
  // so a stop anywhere in here loses nothing.
  if (::ftruncate(fd_, 0) != 0) return fail("cannot empty the journal");
  // size_ counts the journal bytes known synced; Append truncates back to it when a write fails.
  size_ = 0;
  if (!WriteAll(fd_, header) || ::fdatasync(fd_) != 0) return fail("cannot start the journal");
  if (!SyncFolderOf(journal)) return fail("cannot flush the journal's folder");
  size_ = static_cast<off_t>(header.size());
  return true;
}

// True only after the line is written and fdatasync succeeds.
bool StateJournal::Append(std::time_t host_now, std::string_view command, std::string *error) {
  if (fd_ < 0) {
    if (error) *error = "no journal is open (" + JournalPath(path_) + ")";
    return false;
  }
  const std::string line = EntryLine(host_now, command);
  if (WriteAll(fd_, line) && ::fdatasync(fd_) == 0) {
    size_ += static_cast<off_t>(line.size());
    return true;
  }
  const int saved = errno;
  // What did reach the file must not be read back as an answered command.
  if (::ftruncate(fd_, size_) != 0) {
    ::close(fd_);
    // If truncating also fails the journal is closed, so later Appends fail until Compact reopens
    // it.
    fd_ = -1;
  }
  if (error) *error = "cannot write the journal (" + JournalPath(path_) + "): " + std::strerror(saved);
  return false;
}

// A missing file gives kMissing and a failing stat kUnreadable; a non-regular, unopenable or
// unreadable file sets only the error, keeping the outcome LoadStateResult starts with.
LoadStateResult LoadState(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    LoadStateResult result;
    if (errno == ENOENT) {
      result.outcome = LoadStateResult::Outcome::kMissing;
      result.error = "no state file at " + path;
    } else {
      result.outcome = LoadStateResult::Outcome::kUnreadable;
      result.error = "cannot read state file " + path + ": " + std::strerror(errno);
    }
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    LoadStateResult result;
    result.error = "state path " + path + " is not a regular file";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LoadStateResult result;
    result.error = "cannot open state file " + path;
    return result;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    LoadStateResult result;
    result.error = "cannot read state file " + path;
    return result;
  }
  LoadStateResult result = ParseState(content.str());
  if (!result.ok()) result.error = path + ": " + result.error;
  return result;
}

}  // namespace korvane::emu
