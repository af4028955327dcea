// The service's counters, rendered in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace korvane::service {

class Histogram {
 public:
  void Observe(double seconds);
  // Lines of one histogram named `name`.
  std::string Render(const std::string &name, const std::string &help) const;

 private:
  static constexpr std::array<double, 12> kBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                  0.05,   0.1,   0.25,   0.5,   1,    2.5};
  mutable std::mutex mutex_;
  std::array<uint64_t, kBounds.size()> buckets_{};
  uint64_t count_ = 0;
  double sum_ = 0;
};

struct Metrics {
  std::atomic<uint64_t> documents_signed{0};
  std::atomic<uint64_t> closures{0};
  std::atomic<uint64_t> replays{0};
  std::atomic<uint64_t> requests{0};
  std::atomic<uint64_t> refused_requests{0};  // 4xx before anything reached the device
  Histogram device_round_trip;                  // one library call
  Histogram signing_request;                    // a document from its arrival to its answer

  void Failure(uint16_t code);
  std::map<uint16_t, uint64_t> Failures() const;
  std::string Render(std::size_t queue_length) const;

 private:
  mutable std::mutex failures_mutex_;
  std::map<uint16_t, uint64_t> failures_;
};

}  // namespace korvane::service
