/*
 * Serves the HTTP API on top of the device worker and the journal. Mount wraps each route with
 * request counting and a bearer-token check, and every device call runs through OnDevice on the
 * worker's queue. Signing and closure requests go through Keyed, which requires an Idempotency-Key
 * and lets only one request per key run at a time. It records the key in the journal before the
 * device is touched, and replays a finished answer instead of signing again. Document listing and
 * lookup read the archive's Z folders straight from disk.
 */
#include "api.h"

#include <korvane.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "codec.h"

namespace korvane::service {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 255 is the longest key KeyOf accepts; a longer key is treated as missing.
constexpr std::size_t kMaxKey = 255;

Answer BadRequest(const std::string &detail) { return Problem(400, "bad-request", "The request is not valid", detail); }

// The key as sent, a bare token or a quoted string; empty when it is not a usable key.
std::string KeyOf(const httplib::Request &req) {
  std::string key = req.get_header_value("Idempotency-Key");
  // A quoted key loses its quotes, so "abc" and abc name the same key.
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
  if (key.empty() || key.size() > kMaxKey) return {};
  // Only printable ASCII is allowed, and no quote or backslash may remain inside.
  for (const char c : key)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return {};
  return key;
}

std::string ReadWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document files of one Z folder, in the order the device signed them.
std::vector<std::string> DocumentNames(const fs::path &folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be read, or an error part way through, ends the scan with whatever names
  // were already found.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string n = it->path().filename().string();
    // Only regular files ending in "_a.txt" whose names do not start with "unfiled-" count as
    // documents.
    if (n.size() > 6 && n.compare(n.size() - 6, 6, "_a.txt") == 0 && n.rfind("unfiled-", 0) != 0 &&
        it->is_regular_file(error))
      names.push_back(n);
  }
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    // Shorter names sort first, so "9_a.txt" comes before "10_a.txt", as the numbers would.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::string LineOf(const fs::path &folder, const std::string &a_name) {
  // The companion "_b.txt" file holds the line: "12_a.txt" has its line in "12_b.txt", returned as
  // UTF-8.
  return ToUtf8(ReadWhole(folder / (a_name.substr(0, a_name.size() - 6) + "_b.txt")));
}

void Send(httplib::Response &res, const Answer &a) {
  res.status = a.status;
  for (const auto &[name, value] : a.headers) res.set_header(name, value);
  res.set_content(a.body, a.content_type);
}

}  // namespace

Api::Api(ApiSettings settings, DeviceWorker &worker, Journal &journal, Metrics &metrics)
    : settings_(std::move(settings)), worker_(worker), journal_(journal), metrics_(metrics) {}

bool Api::Authorized(const httplib::Request &req) const {
  // With no token configured, every request is allowed.
  if (settings_.token.empty()) return true;
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The header must be "Bearer " followed by at least one character.
  if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) return false;
  return ConstantTimeEqual(std::string_view(header).substr(kBearer.size()), settings_.token);
}

Answer Api::OnDevice(std::function<Answer()> job) {
  return worker_.Submit(std::move(job), Clock::now() + settings_.queue_deadline, settings_.run_limit);
}

Answer Api::Keyed(const httplib::Request &req, const std::string &kind, const std::string &fingerprint,
                  std::function<Answer(DeviceWorker &)> work) {
  const std::string key = KeyOf(req);
  if (key.empty())
    return BadRequest("an Idempotency-Key header (1 to 255 printable characters) is required, so that a retry "
                      "never signs twice");
  {
    std::lock_guard lock(running_mutex_);
    // A second request with a key that is already running is turned away at once instead of
    // queueing behind the first.
    if (!running_.insert(key).second)
      return Problem(409, "key-running", "A request with this key is still running",
                     "ask again with the same Idempotency-Key once it has finished");
  }
  // Released when the job is done, or when it is dropped without running.
  struct Release {
    Release(Api *a, std::string k) : api(a), key(std::move(k)) {}
    Release(const Release &) = delete;
    Release &operator=(const Release &) = delete;
    Api *api;
    std::string key;
    bool done = false;
    void operator()() {
      if (done) return;
      done = true;
      std::lock_guard lock(api->running_mutex_);
      api->running_.erase(key);
    }
    ~Release() { (*this)(); }
  };
  // Shared so that every copy of the job points to one Release: the key is erased exactly once.
  // That happens when the job finishes, or through the destructor when this request returns
  // without queueing or the last copy goes away unrun.
  auto release = std::make_shared<Release>(this, key);

  std::optional<Entry> entry = journal_.Find(key);
  if (entry) {
    // The same key used for a different kind or different content is refused with 422 before
    // anything reaches the device.
    if (entry->kind != kind || entry->fingerprint != fingerprint) {
      ++metrics_.refused_requests;
      return Problem(422, "key-reused", "This Idempotency-Key was used for another request",
                     "use a new key for a new request");
    }
    // A finished entry is replayed without touching the device; an unfinished one goes on to the
    // worker without a second insert.
    if (entry->state == EntryState::kDone) return Replay(*entry);
  } else {
    Entry fresh;
    fresh.key = key;
    fresh.kind = kind;
    fresh.fingerprint = fingerprint;
    // The entry is in the journal before any work is queued, so a failed write means nothing is
    // sent.
    if (!journal_.Insert(fresh))
      return Problem(503, "journal", "The journal cannot be written", "nothing was sent to the device");
  }
  return OnDevice([this, key, release, work] {
    // Read again on the worker: a restart may have settled the key since the request came.
    const std::optional<Entry> now = journal_.Find(key);
    Answer a;
    if (now && now->state == EntryState::kDone) {
      a = Replay(*now);
    } else {
      bool answered = false;
      if (now && now->state == EntryState::kClosing) {
        worker_.SettleKey(*now, &a);
        // Settled as done: a is its outcome. Still in doubt: a says why. Not signed: sign now.
        answered = StateOf(key) != EntryState::kNotSigned;
      }
      if (!answered) a = work(worker_);
    }
    (*release)();
    return a;
  });
}

EntryState Api::StateOf(const std::string &key) {
  const std::optional<Entry> e = journal_.Find(key);
  // A key with no entry counts as received.
  return e ? e->state : EntryState::kReceived;
}

Answer Api::Replay(const Entry &entry) {
  ++metrics_.replays;
  Answer a;
  // A stored 201 is replayed as 200; stored problems keep their status and the problem content
  // type.
  a.status = entry.http_status == 201 ? 200 : entry.http_status;
  a.body = entry.answer;
  a.content_type = entry.http_status >= 400 ? "application/problem+json" : "application/json";
  a.headers.emplace_back("Idempotent-Replayed", "true");
  return a;
}

Answer Api::PostDocument(const httplib::Request &req) {
  const json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return BadRequest("the body must be a JSON object");
  // Any field other than "text" and "encoding" is refused, and the first unknown one is named.
  for (const auto &[name, value] : body.items())
    if (name != "text" && name != "encoding") return BadRequest("unknown field \"" + name + "\"");
  if (!body.contains("text") || !body["text"].is_string()) return BadRequest("\"text\" must be a string");
  std::string encoding = "utf-8";
  if (body.contains("encoding")) {
    if (!body["encoding"].is_string()) return BadRequest("\"encoding\" must be a string");
    encoding = body["encoding"].get<std::string>();
  }
  Converted c = DocumentBytes(body["text"].get<std::string>(), encoding);
  if (!c.error.empty()) return BadRequest(c.error);
  // The fingerprint is taken from the converted bytes, so the same key with text that converts to
  // the same bytes counts as the same request.
  const std::string fingerprint = DocumentFingerprint(c.bytes);
  const auto arrived = Clock::now();
  Answer a = Keyed(req, "document", fingerprint, [bytes = std::move(c.bytes), key = KeyOf(req)](DeviceWorker &w) {
    return w.SignDocument(key, bytes);
  });
  // The time covers waiting for the worker as well as signing, and also covers requests that Keyed
  // refused.
  metrics_.signing_request.Observe(std::chrono::duration<double>(Clock::now() - arrived).count());
  return a;
}

Answer Api::PostClosure(const httplib::Request &req) {
  if (!req.body.empty()) {
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return BadRequest("the body must be empty or a JSON object");
    // An empty object is accepted; any member is reported as unknown.
    if (!body.empty()) return BadRequest("unknown field \"" + body.begin().key() + "\"");
  }
  // Every closure has the same fingerprint, so a closure key matches any earlier closure made with
  // that key.
  return Keyed(req, "closure", Sha256Hex("closure\n"),
               [key = KeyOf(req)](DeviceWorker &w) { return w.CloseDay(key); });
}

Answer Api::ListDocuments(const httplib::Request &req) {
  int64_t z = 0;
  if (req.has_param("z")) {
    const std::string text = req.get_param_value("z");
    // At most four digits, so stoi cannot overflow, and zero is refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < 1)
      return BadRequest("z must be a closure number from 1 to 9999");
    z = std::stoi(text);
  } else {
    // Without z, the day open on the device is used; the worker job reads it out of the status
    // answer.
    auto open_day = std::make_shared<int64_t>(0);
    Answer a = OnDevice([this, open_day] {
      Answer status = worker_.Status();
      if (status.status == 200) {
        const json s = json::parse(status.body, nullptr, false);
        if (s.contains("open_day")) *open_day = s["open_day"].get<int64_t>();
      }
      return status;
    });
    // A status answer without an open day gives 503; a failed status answer is passed on as it
    // came.
    if (*open_day == 0) return a.status == 200 ? Problem(503, "device-unavailable", "No open day", "") : a;
    z = *open_day;
  }
  char folder_name[16];
  // Four digits with leading zeros: closure 7 is folder "Z0007".
  std::snprintf(folder_name, sizeof folder_name, "Z%04lld", static_cast<long long>(z));
  const fs::path folder = fs::path(worker_.root()) / folder_name;
  json documents = json::array();
  for (const std::string &n : DocumentNames(folder))
    documents.push_back({{"name", n}, {"line", LineOf(folder, n)}, {"document", std::string(folder_name) + "/" + n}});
  return Json(200, {{"z", z}, {"documents", documents}});
}

Answer Api::GetDocument(const std::string &name) {
  // Letters and digits followed by "_a.txt", so no separator or dot can reach the archive's
  // folders.
  static const std::regex kName("[A-Za-z0-9]{1,80}_a\\.txt");
  if (!std::regex_match(name, kName)) return BadRequest("not a document name");
  // The name is looked up among the archive's own entries, never used to build a path.
  std::error_code error;
  std::vector<std::string> folders;
  for (fs::directory_iterator it(worker_.root(), error), end; !error && it != end; it.increment(error)) {
    const std::string f = it->path().filename().string();
    // Only "Z" followed by four digits counts as a closure folder.
    if (f.size() == 5 && f[0] == 'Z' && f.find_first_not_of("0123456789", 1) == std::string::npos) folders.push_back(f);
  }
  // Descending order, so the most recent closure is searched first and its document wins when two
  // days share a name.
  std::sort(folders.rbegin(), folders.rend());
  for (const std::string &f : folders) {
    const fs::path folder = fs::path(worker_.root()) / f;
    for (const std::string &n : DocumentNames(folder)) {
      if (n != name) continue;
      const std::string bytes = ReadWhole(folder / n);
      // The document is returned both as base64 of its raw bytes and as text converted to UTF-8.
      return Json(200, {{"name", n},
                        {"z", std::stoi(f.substr(1))},
                        {"document", f + "/" + n},
                        {"line", LineOf(folder, n)},
                        {"bytes", Base64Encode(bytes)},
                        {"text", ToUtf8(bytes)}});
    }
  }
  return Problem(404, "not-found", "No such document", "no document of that name is filed");
}

void Api::Mount(httplib::Server &server) {
  // Every route: counted, token checked (except the page itself and health), answered.
  auto route = [this](bool open, std::function<Answer(const httplib::Request &)> handler) {
    return [this, open, handler](const httplib::Request &req, httplib::Response &res) {
      // Every request is counted, whether refused or not.
      ++metrics_.requests;
      if (!open && !Authorized(req)) {
        ++metrics_.refused_requests;
        Answer a = Problem(401, "unauthorized", "A valid bearer token is required",
                           "send Authorization: Bearer <token>");
        a.headers.emplace_back("WWW-Authenticate", "Bearer");
        Send(res, a);
        return;
      }
      Answer a = handler(req);
      // Apart from the 401 above, only 400 answers add to the refused count here.
      if (a.status == 400) ++metrics_.refused_requests;
      Send(res, a);
    };
  };
  server.Get("/", route(true, [](const httplib::Request &) {
               Answer a;
               a.body = kStatusPage;
               a.content_type = "text/html; charset=utf-8";
               return a;
             }));
  server.Get("/v1/health", route(true, [this](const httplib::Request &) {
               return Json(200, {{"status", "ok"},
                                 {"version", KorvaneVersion()},
                                 {"queue", worker_.QueueLength()},
                                 {"journal_entries", journal_.Count()}});
             }));
  server.Get("/v1/openapi.json", route(true, [](const httplib::Request &) {
               Answer a;
               a.body = kOpenApi;
               return a;
             }));
  server.Get("/metrics", route(false, [this](const httplib::Request &) {
               Answer a;
               a.body = metrics_.Render(worker_.QueueLength());
               a.content_type = "text/plain; version=0.0.4";
               return a;
             }));
  server.Get("/v1/status",
             route(false, [this](const httplib::Request &) { return OnDevice([this] { return worker_.Status(); }); }));
  server.Get("/v1/fiscal-memory", route(false, [this](const httplib::Request &) {
               return OnDevice([this] { return worker_.FiscalMemory(); });
             }));
  server.Get("/v1/documents", route(false, [this](const httplib::Request &req) { return ListDocuments(req); }));
  // The name is any single path segment; GetDocument checks it further.
  server.Get(R"(/v1/documents/([^/]+))", route(false, [this](const httplib::Request &req) {
               return GetDocument(req.matches[1].str());
             }));
  server.Post("/v1/documents", route(false, [this](const httplib::Request &req) { return PostDocument(req); }));
  server.Post("/v1/closures", route(false, [this](const httplib::Request &req) { return PostClosure(req); }));

  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
    // A body that is already set means a handler answered, so only empty error answers are
    // replaced with a problem.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Answer a;
    switch (res.status) {
      case 404: a = Problem(404, "not-found", "Not found", "no such resource"); break;
      case 413: a = Problem(413, "too-large", "The body is too large", "bodies are limited to 1 MiB"); break;
      default: a = Problem(res.status, "http", "The request could not be served", ""); break;
    }
    Send(res, a);
    return httplib::Server::HandlerResponse::Handled;
  }));
}

}  // namespace korvane::service
