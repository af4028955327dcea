// The HTTP API (v1): routes, request checks, bearer token and Idempotency-Key handling.
#pragma once

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>

#include "device.h"
#include "journal.h"
#include "metrics.h"

namespace korvane::service {

struct ApiSettings {
  std::string token;                               // empty: no token asked
  std::chrono::seconds queue_deadline{30};         // a device request must start within this
  std::chrono::seconds run_limit{120};             // and is waited for this much longer
};

class Api {
 public:
  Api(ApiSettings settings, DeviceWorker &worker, Journal &journal, Metrics &metrics);
  void Mount(httplib::Server &server);

 private:
  Answer PostDocument(const httplib::Request &req);
  Answer PostClosure(const httplib::Request &req);
  Answer ListDocuments(const httplib::Request &req);
  Answer GetDocument(const std::string &name);
  // Runs a keyed request once: replays a finished one, refuses another body or a running one.
  Answer Keyed(const httplib::Request &req, const std::string &kind, const std::string &fingerprint,
               std::function<Answer(DeviceWorker &)> work);
  Answer OnDevice(std::function<Answer()> job);
  Answer Replay(const Entry &entry);
  EntryState StateOf(const std::string &key);
  bool Authorized(const httplib::Request &req) const;

  ApiSettings settings_;
  DeviceWorker &worker_;
  Journal &journal_;
  Metrics &metrics_;
  std::mutex running_mutex_;
  std::set<std::string> running_;
};

// The page at "/" and the OpenAPI document, built into the program.
extern const char *const kStatusPage;
extern const char *const kOpenApi;

}  // namespace korvane::service
