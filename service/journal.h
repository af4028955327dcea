// The request journal: every Idempotency-Key with the state of its work and its final answer,
// kept durably (SQLite, WAL, synchronous FULL) so that a restart can answer a retry.
//
// Changes are gathered in memory and written in one transaction (one flush to the disk) when a
// close is about to be sent, or when the worker has nothing more to do. So every state is on
// the disk before any step that could sign, and a document costs one flush, not three. A state
// lost with the process is one the device's counters and the archive settle again.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane::service {

// received: accepted, nothing sent that could sign.
// closing: the close (or the Z closure) may be sent; before_count says what the device counted.
// not_signed: decided that the device did not sign; a retry runs again.
// done: final; answer holds the status and body to replay.
enum class EntryState { kReceived, kClosing, kNotSigned, kDone };

struct Entry {
  std::string key;
  std::string kind;         // "document" or "closure"
  std::string fingerprint;  // SHA-256 of what the request asks for
  EntryState state = EntryState::kReceived;
  int64_t before_count = -1;  // the device's total count (documents) or last Z (closures)
  int64_t z = -1;             // the open day's closure number when the close was sent
  int http_status = 0;
  std::string answer;  // JSON body
  int64_t created = 0;
};

class Journal {
 public:
  // Opens or creates the journal; error tells why it could not be.
  static std::unique_ptr<Journal> Open(const std::string &path, std::string *error);
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;

  std::optional<Entry> Find(const std::string &key);
  // Adds a new key in state received.
  bool Insert(const Entry &entry);
  // Written at once with everything gathered before it; false when that failed.
  bool MarkClosing(const std::string &key, int64_t before_count, int64_t z);
  bool MarkNotSigned(const std::string &key);
  bool MarkDone(const std::string &key, int http_status, const std::string &answer);
  // Keys whose close may have been sent by a run that did not finish it.
  std::vector<Entry> InDoubt();
  // Finished keys older than this are forgotten, now and about hourly from then on.
  void KeepFor(int64_t seconds);
  int64_t Count();
  // Writes what was gathered; false when it could not be.
  bool Flush();

 private:
  explicit Journal(sqlite3 *db) : db_(db) {}
  // With mutex_ held.
  bool Run(const char *sql, const std::vector<std::string> &text, const std::vector<int64_t> &numbers);
  std::optional<Entry> FindLocked(const std::string &key);
  void PruneLocked();
  bool Change(const std::string &key, const std::function<void(Entry &)> &change);
  sqlite3 *db_;
  std::mutex mutex_;
  std::map<std::string, Entry> pending_;
  int64_t keep_seconds_ = 30 * 86400;
  int64_t last_prune_ = 0;
};

}  // namespace korvane::service
