/*
 * Keeps the request journal in one SQLite table keyed by Idempotency-Key, with an in-memory map,
 * pending_, in front of it. Insert and the Mark calls change only pending_, through Change, which
 * starts from the pending copy if there is one and otherwise from the stored row; Find reads the
 * same way, so a caller sees its own unwritten changes. Flush writes all of pending_ in one
 * transaction and clears it only after the commit, so a failed write leaves everything to be tried
 * again. MarkClosing is the one change that flushes at once; InDoubt, Count and pruning see only
 * what is on disk.
 */
#include "journal.h"

#include <ctime>
#include <functional>

namespace korvane::service {
namespace {

// Maps each state to the text stored in the state column; the final return covers a value outside
// the four enumerators.
const char *StateName(EntryState s) {
  switch (s) {
    case EntryState::kReceived: return "received";
    case EntryState::kClosing: return "closing";
    case EntryState::kNotSigned: return "not_signed";
    case EntryState::kDone: return "done";
  }
  return "received";
}

// The inverse of StateName; any text it does not know, including an empty column, reads as
// received.
EntryState StateFrom(const std::string &name) {
  if (name == "closing") return EntryState::kClosing;
  if (name == "not_signed") return EntryState::kNotSigned;
  if (name == "done") return EntryState::kDone;
  return EntryState::kReceived;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// A NULL column gives a null pointer and so an empty string; the length comes from
// sqlite3_column_bytes, so zero bytes inside the text are kept.
std::string Column(sqlite3_stmt *s, int i) {
  const unsigned char *text = sqlite3_column_text(s, i);
  return text ? std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(s, i)) : std::string();
}

// Column indexes follow kColumns, which every SELECT here uses, so the two must change together.
Entry Read(sqlite3_stmt *s) {
  Entry e;
  e.key = Column(s, 0);
  e.kind = Column(s, 1);
  e.fingerprint = Column(s, 2);
  e.state = StateFrom(Column(s, 3));
  e.before_count = sqlite3_column_int64(s, 4);
  e.z = sqlite3_column_int64(s, 5);
  e.http_status = sqlite3_column_int(s, 6);
  e.answer = Column(s, 7);
  e.created = sqlite3_column_int64(s, 8);
  return e;
}

constexpr const char *kColumns = "key, kind, fingerprint, state, before_count, z, http_status, answer, created";

}  // namespace

// The Journal is built before the schema is set up so that a failing setup returns nullptr and the
// unique_ptr's destructor closes the connection; FULLMUTEX lets the one connection be used from
// several threads.
std::unique_ptr<Journal> Journal::Open(const std::string &path, std::string *error) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = db ? sqlite3_errmsg(db) : "cannot open the journal";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<Journal> journal(new Journal(db));
  // Waits up to 5000 ms for a lock held by another connection before a statement gives up as busy.
  sqlite3_busy_timeout(db, 5000);
  const char *setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS requests("
      " key TEXT PRIMARY KEY, kind TEXT NOT NULL, fingerprint TEXT NOT NULL, state TEXT NOT NULL,"
      " before_count INTEGER NOT NULL DEFAULT -1, z INTEGER NOT NULL DEFAULT -1,"
      " http_status INTEGER NOT NULL DEFAULT 0, answer TEXT NOT NULL DEFAULT '',"
      " created INTEGER NOT NULL, updated INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS requests_state ON requests(state);";
  char *message = nullptr;
  if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "cannot set the journal up";
    sqlite3_free(message);
    return nullptr;
  }
  return journal;
}

Journal::~Journal() { sqlite3_close(db_); }

// Binds every text first and then every number, in order from ?1, so the SQL must number its text
// parameters before its numeric ones, as Flush does with ?1..?5 and ?6..?10. Only SQLITE_DONE
// counts as success, so a statement that returns a row is reported as failed.
bool Journal::Run(const char *sql, const std::vector<std::string> &text, const std::vector<int64_t> &numbers) {
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (const auto &t : text) sqlite3_bind_text(s, i++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  for (const int64_t n : numbers) sqlite3_bind_int64(s, i++, n);
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

// Pending changes win over the stored row; a key found in neither, or a statement that cannot be
// prepared, gives nullopt.
std::optional<Entry> Journal::FindLocked(const std::string &key) {
  if (const auto p = pending_.find(key); p != pending_.end()) return p->second;
  sqlite3_stmt *s = nullptr;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM requests WHERE key = ?1";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<Entry> found;
  if (sqlite3_step(s) == SQLITE_ROW) found = Read(s);
  sqlite3_finalize(s);
  return found;
}

std::optional<Entry> Journal::Find(const std::string &key) {
  std::lock_guard lock(mutex_);
  return FindLocked(key);
}

bool Journal::Insert(const Entry &e) {
  std::lock_guard lock(mutex_);
  // Whatever state and created time the caller set are replaced: a new key always starts received,
  // stamped now, and reaches the disk only with the next Flush.
  Entry fresh = e;
  fresh.state = EntryState::kReceived;
  fresh.created = Now();
  pending_[e.key] = fresh;
  return true;
}

// Returns false for a key that is neither pending nor stored; otherwise the changed copy replaces
// any earlier pending copy.
bool Journal::Change(const std::string &key, const std::function<void(Entry &)> &change) {
  std::lock_guard lock(mutex_);
  std::optional<Entry> e = FindLocked(key);
  if (!e) return false;
  change(*e);
  pending_[key] = *e;
  return true;
}

// Flush runs only when Change succeeded and writes every gathered change, not just this key; it
// takes mutex_ after Change has released it.
bool Journal::MarkClosing(const std::string &key, int64_t before_count, int64_t z) {
  return Change(key,
                [&](Entry &e) {
                  e.state = EntryState::kClosing;
                  e.before_count = before_count;
                  e.z = z;
                }) &&
         Flush();
}

bool Journal::MarkNotSigned(const std::string &key) {
  return Change(key, [](Entry &e) { e.state = EntryState::kNotSigned; });
}

bool Journal::MarkDone(const std::string &key, int http_status, const std::string &answer) {
  return Change(key, [&](Entry &e) {
    e.state = EntryState::kDone;
    e.http_status = http_status;
    e.answer = answer;
  });
}

bool Journal::Flush() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return true;
  // BEGIN IMMEDIATE takes the write lock at the start, so a busy database fails here, after the
  // busy timeout, before any row is written.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  const int64_t now = Now();
  for (const auto &[key, e] : pending_) {
    // On a key already stored only state, answer, both numbers, the status and updated change;
    // kind, fingerprint and created keep their first values.
    if (!Run("INSERT INTO requests(key, kind, fingerprint, state, answer, before_count, z, http_status, created, updated)"
             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT(key) DO UPDATE SET state = excluded.state,"
             " answer = excluded.answer, before_count = excluded.before_count, z = excluded.z,"
             " http_status = excluded.http_status, updated = excluded.updated",
             {e.key, e.kind, e.fingerprint, StateName(e.state), e.answer},
             {e.before_count, e.z, e.http_status, e.created, now})) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  // Cleared only after COMMIT, so any failure above leaves pending_ whole for the next Flush;
  // pruning runs about once an hour at most, outside the transaction.
  pending_.clear();
  if (Now() - last_prune_ > 3600) PruneLocked();
  return true;
}

std::vector<Entry> Journal::InDoubt() {
  std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  sqlite3_stmt *s = nullptr;
  // Oldest change first, with rowid breaking ties within the same second of updated.
  const std::string sql =
      std::string("SELECT ") + kColumns + " FROM requests WHERE state = 'closing' ORDER BY updated, rowid";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return entries;
  while (sqlite3_step(s) == SQLITE_ROW) {
    Entry e = Read(s);
    // Settled since, and not yet written: no longer in doubt.
    if (const auto p = pending_.find(e.key); p != pending_.end() && p->second.state != EntryState::kClosing) continue;
    entries.push_back(std::move(e));
  }
  sqlite3_finalize(s);
  return entries;
}

// Sets the age limit and prunes at once, which also starts the hourly clock that Flush checks.
void Journal::KeepFor(int64_t seconds) {
  std::lock_guard lock(mutex_);
  keep_seconds_ = seconds;
  PruneLocked();
}

void Journal::PruneLocked() {
  // last_prune_ is also the reference time: with the default 30 days, rows created more than
  // 2,592,000 seconds before now are deleted; rows only in pending_ are untouched.
  last_prune_ = Now();
  // Keys in doubt stay whatever their age: they still need their answer.
  Run("DELETE FROM requests WHERE created < ?1 AND state <> 'closing'", {}, {last_prune_ - keep_seconds_});
}

// Counts stored rows only, so unflushed inserts are left out, and a failed statement gives 0.
int64_t Journal::Count() {
  std::lock_guard lock(mutex_);
  sqlite3_stmt *s = nullptr;
  int64_t n = 0;
  if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM requests", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

}  // namespace korvane::service
