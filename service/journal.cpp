#include "journal.h"

#include <ctime>

namespace korvane::service {
namespace {

const char *StateName(EntryState s) {
  switch (s) {
    case EntryState::kReceived: return "received";
    case EntryState::kClosing: return "closing";
    case EntryState::kNotSigned: return "not_signed";
    case EntryState::kDone: return "done";
  }
  return "received";
}

EntryState StateFrom(const std::string &name) {
  if (name == "closing") return EntryState::kClosing;
  if (name == "not_signed") return EntryState::kNotSigned;
  if (name == "done") return EntryState::kDone;
  return EntryState::kReceived;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string Column(sqlite3_stmt *s, int i) {
  const unsigned char *text = sqlite3_column_text(s, i);
  return text ? std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(s, i)) : std::string();
}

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

std::unique_ptr<Journal> Journal::Open(const std::string &path, std::string *error) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = db ? sqlite3_errmsg(db) : "cannot open the journal";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<Journal> journal(new Journal(db));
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

bool Journal::Run(const char *sql, const std::vector<std::string> &text, const std::vector<int64_t> &numbers) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (const auto &t : text) sqlite3_bind_text(s, i++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  for (const int64_t n : numbers) sqlite3_bind_int64(s, i++, n);
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

std::optional<Entry> Journal::Find(const std::string &key) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt *s = nullptr;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM requests WHERE key = ?1";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<Entry> found;
  if (sqlite3_step(s) == SQLITE_ROW) found = Read(s);
  sqlite3_finalize(s);
  return found;
}

bool Journal::Insert(const Entry &e) {
  return Run(
      "INSERT INTO requests(key, kind, fingerprint, state, created, updated) VALUES(?1, ?2, ?3, ?4, ?5, ?5)",
      {e.key, e.kind, e.fingerprint, StateName(EntryState::kReceived)}, {Now()});
}

bool Journal::MarkClosing(const std::string &key, int64_t before_count, int64_t z) {
  return Run("UPDATE requests SET state = ?2, before_count = ?3, z = ?4, updated = ?5 WHERE key = ?1",
             {key, StateName(EntryState::kClosing)}, {before_count, z, Now()});
}

bool Journal::MarkNotSigned(const std::string &key) {
  return Run("UPDATE requests SET state = ?2, updated = ?3 WHERE key = ?1", {key, StateName(EntryState::kNotSigned)},
             {Now()});
}

bool Journal::MarkDone(const std::string &key, int http_status, const std::string &answer) {
  return Run("UPDATE requests SET state = ?2, answer = ?3, http_status = ?4, updated = ?5 WHERE key = ?1",
             {key, StateName(EntryState::kDone), answer}, {http_status, Now()});
}

std::vector<Entry> Journal::InDoubt() {
  std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  sqlite3_stmt *s = nullptr;
  const std::string sql =
      std::string("SELECT ") + kColumns + " FROM requests WHERE state = 'closing' ORDER BY updated, rowid";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return entries;
  while (sqlite3_step(s) == SQLITE_ROW) entries.push_back(Read(s));
  sqlite3_finalize(s);
  return entries;
}

void Journal::Prune(int64_t max_age_seconds) {
  // Keys in doubt stay whatever their age: they still need their answer.
  Run("DELETE FROM requests WHERE created < ?1 AND state <> 'closing'", {}, {Now() - max_age_seconds});
}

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
