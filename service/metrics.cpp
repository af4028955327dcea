/*
 * Collects counters and latency histograms updated from many threads and renders them as
 * Prometheus text. Plain counters are atomics; each Histogram and the failure map have their own
 * mutex, so Render reads each piece separately rather than as one snapshot.
 */
#include "metrics.h"

#include <sstream>

namespace korvane::service {

// Buckets are cumulative: every bound at or above the value counts it, so 0.003 s raises the nine
// buckets from 0.005 to 2.5, and a value above 2.5 raises only count_, which is rendered as +Inf.
void Histogram::Observe(double seconds) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (seconds <= kBounds[i]) ++buckets_[i];
  ++count_;
  sum_ += seconds;
}

std::string Histogram::Render(const std::string &name, const std::string &help) const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " histogram\n";
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    out << name << "_bucket{le=\"" << kBounds[i] << "\"} " << buckets_[i] << '\n';
  out << name << "_bucket{le=\"+Inf\"} " << count_ << '\n';
  out << name << "_sum " << sum_ << '\n' << name << "_count " << count_ << '\n';
  return out.str();
}

// One counter per result code, starting at 1 on its first failure.
void Metrics::Failure(uint16_t code) {
  std::lock_guard lock(failures_mutex_);
  ++failures_[code];
}

// Returns a copy so Render can format it without holding the lock.
std::map<uint16_t, uint64_t> Metrics::Failures() const {
  std::lock_guard lock(failures_mutex_);
  return failures_;
}

// The queue length is read by the caller and passed in, since the worker's queue is not part of
// Metrics.
std::string Metrics::Render(std::size_t queue_length) const {
  std::ostringstream out;
  auto counter = [&out](const char *name, const char *help, uint64_t value) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " counter\n" << name << ' ' << value << '\n';
  };
  counter("korvane_documents_signed_total", "Documents the device signed through this service.", documents_signed);
  counter("korvane_closures_total", "Z closures issued through this service.", closures);
  counter("korvane_idempotent_replays_total", "Answers replayed for a key already used.", replays);
  counter("korvane_http_requests_total", "HTTP requests received.", requests);
  counter("korvane_refused_requests_total", "Requests refused before reaching the device.", refused_requests);
  out << "# HELP korvane_failures_total Library calls that failed, by result code.\n"
         "# TYPE korvane_failures_total counter\n";
  for (const auto &[code, count] : Failures()) out << "korvane_failures_total{code=\"" << code << "\"} " << count << '\n';
  out << "# HELP korvane_queue_length Device requests waiting for the worker.\n# TYPE korvane_queue_length gauge\n"
      << "korvane_queue_length " << queue_length << '\n';
  out << device_round_trip.Render("korvane_device_round_trip_seconds", "Duration of one library call to the device.");
  out << signing_request.Render("korvane_signing_request_seconds", "A signing request from arrival to answer.");
  return out.str();
}

}  // namespace korvane::service
