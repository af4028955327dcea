/*
 * Runs every call to the fiscal device on one worker thread that takes jobs from a queue, and
 * files what the device signs into a per-closure archive folder. Signing and day closure first
 * record in the journal a "closing" state with the device counter read before the irreversible
 * step. When that step fails or its outcome is unknown, SettleDocument or SettleClosure compares
 * the device's counters with the recorded count to decide what happened, files the result, and
 * marks the key done or not signed. Each new signing or closure first settles the keys left in
 * doubt. The helpers in the anonymous namespace parse the device's signature line, build archive
 * names, and write files so they reach the disk.
 */
#include "device.h"

#include <fcntl.h>
#include <korvane.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "codec.h"

namespace korvane::service {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A counted string the library fills, freed on leaving scope.
class Out {
 public:
  // Starts null, so the destructor and bytes() also work when the library filled nothing.
  Out() = default;
  ~Out() { SysFreeString(text_); }
  Out(const Out &) = delete;
  Out &operator=(const Out &) = delete;
  // Passed to a library output parameter, which stores the counted string the destructor frees.
  BSTR *out() { return &text_; }
  // Takes the length from the string's own byte count, so bytes are not cut at a zero; a null
  // string gives "".
  std::string bytes() const { return text_ ? std::string(text_, SysStringByteLen(text_)) : std::string(); }

 private:
  BSTR text_ = nullptr;
};

// Blocks the library sends one by one: small enough that the base64 form of 8-bit text still
// fits one command on either link.
constexpr std::size_t kBlock = 300;
// A LastSignature result the code treats as "nothing signed yet", with the total taken as 0.
constexpr uint16_t kNoSignature = 31;

// Zero-pads to at least width digits, e.g. Padded(13, 4) is "0013"; wider values are not cut, so
// Padded(12345, 4) is "12345".
std::string Padded(int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

struct Line {
  std::string signature, stamp, serial;
  int64_t daily = 0, total = 0;
};

// "signature daily total YYMMDDHHMM serial"
std::optional<Line> ParseLine(const std::string &text) {
  std::istringstream in(text);
  Line l;
  std::string daily, total;
  // Needs five whitespace-separated fields; any text after the fifth is ignored.
  if (!(in >> l.signature >> daily >> total >> l.stamp >> l.serial)) return std::nullopt;
  // Digits only and at most 9 and 12 of them, so stoll cannot see a sign or overflow; the stamp
  // must be exactly 10 characters.
  if (l.stamp.size() != 10 || daily.find_first_not_of("0123456789") != std::string::npos ||
      total.find_first_not_of("0123456789") != std::string::npos || daily.size() > 9 || total.size() > 12)
    return std::nullopt;
  l.daily = std::stoll(daily);
  l.total = std::stoll(total);
  return l;
}

// "Z0013"; built by appending, which also keeps GCC 12's -Wrestrict false alarm away.
std::string ZName(int64_t z) { return std::string("Z").append(Padded(z, 4)); }

std::string DocumentName(const Line &l, int64_t z) {
  // Serial, then the first six stamp characters, the closure number padded to 4 and the daily
  // count padded to 4, e.g. z 13 and daily 7 give "...00130007_a.txt".
  return l.serial + l.stamp.substr(0, 6) + Padded(z, 4) + Padded(l.daily, 4) + "_a.txt";
}

std::set<std::string> Names(const std::string &folder) {
  std::set<std::string> names;
  std::error_code error;
  // A listing error stops the loop, so a missing folder gives an empty set instead of throwing.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.insert(it->path().filename().string());
  return names;
}

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SyncFolder(const std::string &folder) {
  // An fsync on the directory makes created, linked or renamed entries last across a crash.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes a new file and pushes it to the disk; false when it exists or cannot be made whole.
bool WriteNew(const std::string &path, const std::string &bytes) {
  // O_EXCL makes this fail when the file already exists, so an existing file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure; fsync and close still run so the descriptor is always
  // released.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

}  // namespace

DeviceWorker::DeviceWorker(DeviceChoice choice, std::string archive_root, Journal &journal, Metrics &metrics)
    : choice_(std::move(choice)), root_(std::move(archive_root)), journal_(journal), metrics_(metrics) {
  // ZFolder appends to root_, so it must end in '/'; an empty root becomes "/".
  if (root_.empty() || root_.back() != '/') root_ += '/';
  // The thread starts last, after every member it reads has been set.
  thread_ = std::thread([this] { Loop(); });
}

DeviceWorker::~DeviceWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so Loop's wait sees it; Submit refuses new jobs from here on.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Flushed after join, once the worker can no longer write to the journal.
  journal_.Flush();
  // A network link was opened with port 0, so it is closed with port 0.
  if (link_open_) VCloseSerial(network() ? 0 : static_cast<int16_t>(choice_.port));
}

std::size_t DeviceWorker::QueueLength() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The job is shared with the queue, so its promise outlives this call if the wait below gives up.
Answer DeviceWorker::Submit(std::function<Answer()> run, Clock::time_point start_by, std::chrono::seconds run_limit) {
  auto job = std::make_shared<Job>();
  job->run = std::move(run);
  job->start_by = start_by;
  std::future<Answer> answer = job->done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return Problem(503, "stopping", "The service is stopping", "try again shortly");
    queue_.push_back(job);
  }
  wake_.notify_one();
  // Waits at most start_by + run_limit; with 30 s and 120 s that is 150 s. On timeout the job
  // stays queued or keeps running, and its outcome stays with the key.
  if (answer.wait_until(start_by + run_limit) != std::future_status::ready) {
    Answer a = Problem(504, "still-running", "The device has not finished this request yet",
                       "the request is still running; ask again with the same Idempotency-Key for its outcome");
    a.headers.emplace_back("Retry-After", "5");
    return a;
  }
  return answer.get();
}

void DeviceWorker::Loop() {
  // The device may have been left with a close whose outcome a killed run never learnt.
  Answer ignored;
  // Settles before the first job so no request starts on a device whose last close is unknown.
  SettleInDoubt(&ignored);
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Returns only when the queue is empty as well, so jobs queued before the stop still run.
      if (stopping_ && queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    // A job that missed its start deadline is answered without its run being called.
    if (Clock::now() > job->start_by) {
      Answer a = Problem(503, "queue-full", "The device is busy with other requests",
                         "the request could not start before its deadline; nothing was sent to the device");
      a.headers.emplace_back("Retry-After", "2");
      job->done.set_value(std::move(a));
      continue;
    }
    // The promise is set, and the caller wakes, before the idle check and flush.
    job->done.set_value(job->run());
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = queue_.empty();
    }
    // Idle: what the last jobs settled goes to the disk now rather than with the next close.
    if (idle) journal_.Flush();
  }
}

uint16_t DeviceWorker::Timed(const std::function<uint16_t()> &call) {
  const auto start = Clock::now();
  const uint16_t code = call();
  metrics_.device_round_trip.Observe(std::chrono::duration<double>(Clock::now() - start).count());
  // Every nonzero code is counted as a failure except the status flag.
  if (code != 0 && code != KORVANE_STATUS_FLAG) metrics_.Failure(code);
  // A serial port that failed to open is opened again before the next request.
  if (!network() && (code == KORVANE_PORT_OPEN_FAILED || code == KORVANE_NO_LINK_OPEN)) link_open_ = false;
  return code;
}

bool DeviceWorker::EnsureLink(Answer *problem) {
  if (link_open_) return true;
  // On a network link, the result of VOpenSerial is not checked; the link counts as open.
  if (network()) {
    ConnType(1, choice_.net.c_str());
    VOpenSerial(0);  // aims the peer; a silent device shows in the first command's code
    link_open_ = true;
    return true;
  }
  ConnType(0, "");
  const auto port = static_cast<int16_t>(choice_.port);
  if (!choice_.device.empty()) KorvaneSetPortPath(port, choice_.device.c_str());
  // A serial port counts as open only when VOpenSerial returns 1.
  if (VOpenSerial(port) != 1) {
    *problem = DeviceProblem(KORVANE_PORT_OPEN_FAILED, false, "the serial port could not be opened");
    return false;
  }
  link_open_ = true;
  return true;
}

uint16_t DeviceWorker::RefreshCounters() {
  int32_t figures[4] = {};
  // The first figure is the last closed Z, so the open day is one more: last Z 12 means day 13.
  uint16_t code = Timed([&] { return LastZ(0, &figures[0], &figures[1], &figures[2], &figures[3]); });
  if (code != 0) return code;
  open_z_ = static_cast<int64_t>(figures[0]) + 1;
  Out w[5];
  code = Timed([&] { return LastSignature(0, 0, w[0].out(), w[1].out(), w[2].out(), w[3].out(), w[4].out()); });
  // With no signature yet, the total counts from 0.
  if (code == kNoSignature) {
    total_ = 0;
  } else if (code != 0) {
    return code;
  } else {
    // The first word of the last signature is the device's running total.
    total_ = std::atoll(w[0].bytes().c_str());
  }
  counters_known_ = true;
  return 0;
}

// For example z 13 gives root_ + "Z0013/".
std::string DeviceWorker::ZFolder(int64_t z) const { return root_ + ZName(z).append("/"); }

// The body always has the raw line; the counters and archive name are added only when it parses.
Answer DeviceWorker::Filed(const std::string &line, int64_t z) {
  const std::optional<Line> l = ParseLine(line);
  json body{{"line", line}};
  if (l) {
    body["total"] = l->total;
    body["daily"] = l->daily;
    body["z"] = z;
    body["document"] = ZName(z).append("/").append(DocumentName(*l, z));
  }
  return Json(201, body);
}

Answer DeviceWorker::SignDocument(const std::string &key, const std::string &bytes) {
  Answer problem;
  // A key from an earlier run that is still closing blocks any new signing, and the settle's
  // answer is returned.
  if (!EnsureLink(&problem) || !SettleInDoubt(&problem)) return problem;
  // Marks the key not signed, so a retry with the same key signs afresh.
  auto not_signed = [&](uint16_t code, const std::string &what) {
    Forget();
    journal_.MarkNotSigned(key);
    return DeviceProblem(code, network(), what + "; nothing was signed");
  };
  // Counters are read only while unknown; a clean signing below updates total_ from the line.
  if (!counters_known_) {
    if (const uint16_t code = RefreshCounters(); code != 0) return not_signed(code, "reading the device's counters");
  }
  uint16_t code = Timed([&] { return AutoStartSignatureBlock(0, root_.c_str(), 0); });
  if (code != 0) return not_signed(code, "opening the signature block");
  // Sent in kBlock pieces: 700 bytes go as 300, 300 and 100.
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::string block = bytes.substr(at, kBlock);
    code = Timed([&] { return AutoSendBlock(0, block.c_str(), 0, 0); });
    if (code != 0) {
      Out w[5];
      // An open block is cancelled so a half-sent document is never closed.
      Timed([&] { return CancelSignatureBlock(0, w[0].out(), w[1].out(), w[2].out(), w[3].out(), w[4].out()); });
      return not_signed(code, "sending the document");
    }
  }
  // From here the device may sign: the journal knows what it counted before.
  if (!journal_.MarkClosing(key, total_, open_z_)) {
    Out w[5];
    Timed([&] { return CancelSignatureBlock(0, w[0].out(), w[1].out(), w[2].out(), w[3].out(), w[4].out()); });
    Forget();
    return Problem(503, "journal", "The journal cannot be written", "nothing was signed; the block was cancelled");
  }
  Out line;
  code = Timed([&] { return AutoEndSignatureBlock(0, line.out(), 0); });
  const std::string text = line.bytes();
  // A clean close with a parseable line: the new total comes from the line, and the key is done.
  if (code == 0 && ParseLine(text)) {
    total_ = ParseLine(text)->total;
    Answer a = Filed(text, open_z_);
    journal_.MarkDone(key, a.status, a.body);
    ++metrics_.documents_signed;
    return a;
  }
  // Signed but not filed, or signed with a line that does not parse: recorded as done with signed
  // true, so a retry replays this answer.
  if (code == KORVANE_SIGNED_NOT_FILED || (code == 0 && !text.empty())) {
    // Signed: never again. The line is the answer, kept with the key.
    Forget();
    ++metrics_.documents_signed;
    Answer a = Problem(500, "signed-not-filed", "Signed, but not filed as it should be",
                       "the device signed the document; the archive keeps it under a safe name. Do not sign it again.",
                       {{"code", code}, {"code_text", ResultText(code, network())}, {"line", ToUtf8(text)},
                        {"signed", true}});
    journal_.MarkDone(key, a.status, a.body);
    return a;
  }
  // Any other close code leaves the outcome unknown, so the counters decide, with the close code
  // passed on for the not-signed answer.
  Forget();
  const std::optional<Entry> entry = journal_.Find(key);
  if (!entry) return Problem(500, "journal", "The journal lost the key", "the key was not found after the close");
  return SettleDocument(*entry, code);
}

bool DeviceWorker::SettleInDoubt(Answer *problem) {
  // Stops at the first entry still closing and returns its answer; settled entries let the loop go
  // on.
  for (const Entry &entry : journal_.InDoubt()) {
    Answer a;
    SettleKey(entry, &a);
    const std::optional<Entry> now = journal_.Find(entry.key);
    if (now && now->state == EntryState::kClosing) {
      *problem = a;
      return false;
    }
  }
  return true;
}

bool DeviceWorker::SettleKey(const Entry &entry, Answer *answer) {
  Answer problem;
  if (!EnsureLink(&problem)) {
    *answer = problem;
    return false;
  }
  *answer = entry.kind == "closure" ? SettleClosure(entry, 0) : SettleDocument(entry, 0);
  const std::optional<Entry> now = journal_.Find(entry.key);
  return now && now->state == EntryState::kDone;
}

// Decides by the device's counters whether the close of `entry` was signed, and files it if so.
Answer DeviceWorker::SettleDocument(const Entry &entry, uint16_t close_code) {
  Out w[5];
  uint16_t code = Timed([&] { return LastSignature(0, 0, w[0].out(), w[1].out(), w[2].out(), w[3].out(), w[4].out()); });
  if (code != 0 && code != kNoSignature) {
    return DeviceProblem(code, network(),
                         "the device cannot say whether it signed the document; ask again with the same "
                         "Idempotency-Key");
  }
  const int64_t total = code == kNoSignature ? 0 : std::atoll(w[0].bytes().c_str());
  // With before_count 41, a total of 41 means not signed, 42 means this request, and anything else
  // is unmatched.
  if (total == entry.before_count) {
    // Not signed: a block the close left open goes, and the key may be signed afresh.
    Out c[5];
    Timed([&] { return CancelSignatureBlock(0, c[0].out(), c[1].out(), c[2].out(), c[3].out(), c[4].out()); });
    journal_.MarkNotSigned(entry.key);
    Forget();
    // A close code of 0 marks a settle started from the journal with no close of its own, so the
    // answer is a plain not-signed.
    return close_code != 0 ? DeviceProblem(close_code, network(), "closing the signature block; nothing was signed")
                           : Problem(503, "not-signed", "Not signed", "the device did not sign it; send it again");
  }
  const std::string device_said = w[0].bytes() + " " + w[1].bytes() + " " + w[2].bytes() + " " + w[3].bytes() +
                                  " " + w[4].bytes();
  if (total != entry.before_count + 1) return Unmatched(entry, device_said);

  Out serial;
  if (const uint16_t id = Timed([&] { return GetDeviceID(0, serial.out()); }); id != 0)
    return DeviceProblem(id, network(), "reading the device's serial to file the signed document");
  // The line is rebuilt from the words in the same order a close returns: signature, daily, total,
  // stamp, serial. The date DDMMYY becomes YYMMDD, followed by HHMM.
  const std::string date = w[2].bytes();  // DDMMYY
  const std::string time = w[3].bytes();
  if (date.size() != 6 || time.size() < 4) return Unmatched(entry, device_said);
  const std::string line = w[4].bytes() + " " + Padded(std::atoll(w[1].bytes().c_str()), 4) + " " +
                           Padded(total, 8) + " " + date.substr(4, 2) + date.substr(2, 2) + date.substr(0, 2) +
                           time.substr(0, 4) + " " + serial.bytes();
  const std::optional<Line> l = ParseLine(line);
  if (!l) return Unmatched(entry, device_said);
  const std::string folder = ZFolder(entry.z);
  const std::string name = DocumentName(*l, entry.z);
  const std::string a_path = folder + name;
  // Drops the 6-character "_a.txt" and adds "_b.txt".
  const std::string b_path = folder + name.substr(0, name.size() - 6) + "_b.txt";
  std::error_code error;
  if (!fs::exists(a_path, error)) {
    // The library moves a document whose close went out aside at its next start. Which moved
    // document is this key's is told by its bytes, which the journal knows by their digest.
    auto matching = [&] {
      for (const std::string &n : Names(folder))
        if (n.rfind("unfiled-", 0) == 0 && DocumentFingerprint(ReadWhole(folder + n)) == entry.fingerprint)
          return folder + n;
      return std::string();
    };
    std::string moved = matching();
    // No moved copy yet: opening and cancelling a block lets the library move the document aside,
    // then the search runs again.
    if (moved.empty()) {
      code = Timed([&] { return AutoStartSignatureBlock(0, root_.c_str(), 0); });
      if (code != 0)
        return DeviceProblem(code, network(), "the device signed the document; filing it waits for the device");
      Out c[5];
      Timed([&] { return CancelSignatureBlock(0, c[0].out(), c[1].out(), c[2].out(), c[3].out(), c[4].out()); });
      moved = matching();
    }
    if (moved.empty()) return Unmatched(entry, device_said);
    // Linking before unlinking keeps the document under at least one name; link fails if the
    // target already exists.
    if (::link(moved.c_str(), a_path.c_str()) != 0) return Unmatched(entry, device_said);
    ::unlink(moved.c_str());
    SyncFolder(folder);
  }
  // A run killed while writing the signature file leaves it empty or cut short.
  const std::string written = fs::exists(b_path, error) ? ReadWhole(b_path) : std::string();
  // Only an empty or cut-short prefix of the line is rewritten, through a ".part" file renamed
  // over the target so it is whole. Any other content is unmatched.
  if (written != line && line.compare(0, written.size(), written) == 0) {
    const std::string part = b_path + ".part";
    ::unlink(part.c_str());
    if (!WriteNew(part, line) || ::rename(part.c_str(), b_path.c_str()) != 0) {
      return Problem(500, "archive", "The signed document could not be filed",
                     "the device signed it (" + line + "); its signature file could not be written");
    }
  } else if (written != line) {
    return Unmatched(entry, device_said);
  }
  SyncFolder(folder);
  ++metrics_.documents_signed;
  Forget();
  Answer a = Filed(line, entry.z);
  journal_.MarkDone(entry.key, a.status, a.body);
  return a;
}

Answer DeviceWorker::Unmatched(const Entry &entry, const std::string &device_said) {
  json unfiled = json::array();
  const std::string folder = ZFolder(entry.z);
  // Lists the moved-aside and temporary documents in this closure's folder for the caller to
  // compare.
  for (const std::string &n : Names(folder))
    if (n.rfind("unfiled-", 0) == 0 || n == "temp.txt") unfiled.push_back(ZName(entry.z).append("/").append(n));
  Answer a = Problem(409, "unmatched", "Signed something that cannot be matched",
                     "the device counted more than this request since its close was sent; compare the unfiled "
                     "document with what the device says it signed last",
                     {{"unfiled", unfiled},
                      {"device_last_signature", ToUtf8(device_said)},
                      {"counted_before", entry.before_count}});
  // Marked done, so a retry with the key replays this 409 rather than signing again.
  journal_.MarkDone(entry.key, a.status, a.body);
  Forget();
  return a;
}

Answer DeviceWorker::CloseDay(const std::string &key) {
  Answer problem;
  if (!EnsureLink(&problem) || !SettleInDoubt(&problem)) return problem;
  int32_t f[4] = {};
  uint16_t code = Timed([&] { return LastZ(0, &f[0], &f[1], &f[2], &f[3]); });
  if (code != 0) {
    journal_.MarkNotSigned(key);
    return DeviceProblem(code, network(), "reading the last closure; nothing was closed");
  }
  // The closure is recorded as closing with its counter before and the new closure number, before
  // + 1.
  const int64_t before = f[0];
  if (!journal_.MarkClosing(key, before, before + 1))
    return Problem(503, "journal", "The journal cannot be written", "nothing was closed");
  const std::string folder = ZFolder(before + 1);
  // The library writes the new closure's files into the folder of that number.
  code = Timed([&] { return AutoGetZ(0, folder.c_str()); });
  Forget();
  const std::optional<Entry> entry = journal_.Find(key);
  if (!entry) return Problem(500, "journal", "The journal lost the key", "the key was not found after the closure");
  // This code means the day was closed, so the key is done and the close is not sent again.
  if (code == KORVANE_SIGNED_NOT_FILED) {
    ++metrics_.closures;
    Answer a = Problem(500, "closed-not-filed", "Closed, but its Z file is not filed",
                       "the device closed the day; do not close again",
                       {{"code", code}, {"code_text", ResultText(code, network())}, {"z", before + 1}});
    journal_.MarkDone(key, a.status, a.body);
    return a;
  }
  return SettleClosure(*entry, code);
}

Answer DeviceWorker::SettleClosure(const Entry &entry, uint16_t close_code) {
  int32_t f[4] = {};
  const uint16_t code = Timed([&] { return LastZ(0, &f[0], &f[1], &f[2], &f[3]); });
  if (code != 0)
    return DeviceProblem(code, network(), "the device cannot say whether it closed the day; ask again with the same "
                                          "Idempotency-Key");
  // An unchanged last Z means the day was not closed, and the key may be sent again.
  if (f[0] == entry.before_count) {
    journal_.MarkNotSigned(entry.key);
    return close_code != 0 ? DeviceProblem(close_code, network(), "closing the day; the day was not closed")
                           : Problem(503, "not-closed", "Not closed", "the device did not close the day");
  }
  // Closed, but not as the number recorded, so the closure cannot be matched to this key.
  if (f[0] != entry.z) return Unmatched(entry, "last Z " + std::to_string(f[0]));
  const std::string folder = ZFolder(entry.z);
  // For z 13 the suffix is "0013_c.txt"; the first longer name ending in it is taken.
  const std::string suffix = Padded(entry.z, 4) + "_c.txt";
  auto find = [&] {
    for (const std::string &n : Names(folder))
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) return n;
    return std::string();
  };
  std::string name = find();
  if (name.empty()) {
    // The closure was made but its file not written: the library writes the missing one.
    Timed([&] { return AutoCheckZReport(0, folder.c_str(), 0); });
    name = find();
  }
  ++metrics_.closures;
  Answer a;
  if (name.empty()) {
    a = Problem(500, "closed-not-filed", "Closed, but its Z file is not filed",
                "the device closed the day; do not close again", {{"z", entry.z}});
  } else {
    // The whole Z file is returned as UTF-8 alongside its archive name.
    a = Json(201, {{"z", entry.z},
                   {"z_file", ZName(entry.z).append("/").append(name)},
                   {"closure_word", ToUtf8(ReadWhole(folder + name))}});
  }
  journal_.MarkDone(entry.key, a.status, a.body);
  return a;
}

Answer DeviceWorker::Status() {
  Answer problem;
  if (!EnsureLink(&problem)) return problem;
  int16_t flag = 0;
  uint16_t code = Timed([&] { return GetDeviceStatus(0, &flag); });
  if (code != 0) return DeviceProblem(code, network(), "asking the device for its status");
  // Reached only when the status call succeeds; each query below adds its fields only when it
  // succeeds.
  json body{{"ready", true}, {"status_flag", flag == KORVANE_STATUS_FLAG}, {"link", network() ? "sdnp" : "serial"}};
  Out id, maker, model, version, date, time;
  if (Timed([&] { return GetDeviceID(0, id.out()); }) == 0) body["id"] = ToUtf8(id.bytes());
  if (Timed([&] { return GetDeviceInfo(0, maker.out(), model.out(), version.out()); }) == 0) {
    body["maker"] = ToUtf8(maker.bytes());
    body["model"] = ToUtf8(model.bytes());
    body["version"] = ToUtf8(version.bytes());
  }
  if (Timed([&] { return GetRTC(0, date.out(), time.out()); }) == 0) {
    const std::string d = date.bytes(), t = time.bytes();
    // DDMMYY and HHMMSS are reordered into an ISO-style stamp with the century taken as 20.
    if (d.size() == 6 && t.size() == 6)
      body["clock"] = "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2) + "T" + t.substr(0, 2) +
                      ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
  }
  int32_t f[4] = {};
  if (Timed([&] { return LastZ(0, &f[0], &f[1], &f[2], &f[3]); }) == 0) {
    body["last_z"] = {{"z", f[0]}, {"figures", {f[1], f[2], f[3]}}};
    body["open_day"] = f[0] + 1;
  }
  Out w[5];
  code = Timed([&] { return LastSignature(0, 0, w[0].out(), w[1].out(), w[2].out(), w[3].out(), w[4].out()); });
  if (code == 0) {
    body["last_signature"] = {{"total", std::atoll(w[0].bytes().c_str())},
                              {"daily", std::atoll(w[1].bytes().c_str())},
                              {"date", ToUtf8(w[2].bytes())},
                              {"time", ToUtf8(w[3].bytes())},
                              {"signature", ToUtf8(w[4].bytes())}};
  } else {
    // Null both when nothing is signed yet and when the query fails.
    body["last_signature"] = nullptr;
  }
  return Json(200, body);
}

Answer DeviceWorker::FiscalMemory() {
  Answer problem;
  if (!EnsureLink(&problem)) return problem;
  Out summary;
  const uint16_t code = Timed([&] { return RFM(0, summary.out()); });
  if (code != 0) return DeviceProblem(code, network(), "reading the fiscal memory summary");
  const std::string text = ToUtf8(summary.bytes());
  json fields = json::array();
  std::size_t from = 0;
  // Splits on '/', keeping empty fields between slashes but dropping an empty tail: "a//b/" gives
  // ["a", "", "b"], and an empty text gives [].
  while (from <= text.size()) {
    const std::size_t slash = text.find('/', from);
    const std::string field = text.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!field.empty() || slash != std::string::npos) fields.push_back(field);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return Json(200, {{"summary", text}, {"fields", fields}});
}

}  // namespace korvane::service
