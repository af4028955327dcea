// Signing through korvane-service against direct library calls, same virtual device over SDNP
// on loopback, same run:
//  1. documents per second signed and filed through the service by eight HTTP clients, over
//     documents per second signed and filed by one program calling the library (bound: 0.9);
//  2. the 50th and 99th percentile of a signing request's latency with eight clients.
// Both archives and the service's journal are on the same disk, each fsync included.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "fixtures/emulator_process.h"
#include "korvane.h"
#include "service/service_process.h"

using korvane::bench::Clock;
using korvane::bench::Seconds;
using korvane::testing::EmulatorProcess;
using korvane::testing::ServiceProcess;
using korvane::testing::TempFolder;

namespace {

constexpr int kDocuments = 200;
constexpr int kRounds = 3;
constexpr int kClients = 8;

std::string Receipt(int n) {
  return "RECEIPT " + std::to_string(n) + "\r\nBREAD        1,20\r\nMILK         0,95\r\nTOTAL        2,15\r\n";
}

// Documents per second signed by direct library calls; 0 when one failed.
double Direct(const std::string &address) {
  TempFolder archive;
  const std::string root = archive.path() + "/";
  ConnType(1, address.c_str());
  VOpenSerial(0);
  // One document first, untimed on both sides: the link's opening is not the figure.
  auto start = Clock::now();
  for (int i = -1; i < kDocuments; ++i) {
    if (i == 0) start = Clock::now();
    BSTR line = nullptr;
    const std::string text = Receipt(i);
    const bool ok = AutoStartSignatureBlock(0, root.c_str(), 0) == 0 && AutoSendBlock(0, text.c_str(), 0, 0) == 0 &&
                    AutoEndSignatureBlock(0, &line, 0) == 0;
    SysFreeString(line);
    if (!ok) {
      VCloseSerial(0);
      return 0;
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  VCloseSerial(0);
  return kDocuments / seconds;
}

struct ServiceFigures {
  double per_second = 0;
  double p50 = 0, p99 = 0;
};

ServiceFigures ThroughService(const std::string &address) {
  TempFolder archive;
  ServiceProcess service({"--net", address, "--archive", archive.path()});
  if (!service.running()) return {};
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  {
    auto client = service.Client();
    auto r = client->Post("/v1/documents", {{"Idempotency-Key", "bench-first"}}, "{\"text\":\"FIRST\"}",
                          "application/json");
    if (!r || r->status != 201) return {};
  }
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      auto client = service.Client();
      for (int i = next++; i < kDocuments; i = next++) {
        std::string body = "{\"text\":\"" + Receipt(i) + "\"}";
        for (std::size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos;) body.replace(at, 2, "\\r\\n");
        const auto sent = Clock::now();
        auto r = client->Post("/v1/documents", {{"Idempotency-Key", "bench-" + std::to_string(i)}}, body,
                              "application/json");
        const double took = Seconds(Clock::now() - sent);
        if (!r || r->status != 201) failed = true;
        std::lock_guard lock(mutex);
        latencies.push_back(took);
      }
    });
  }
  for (auto &t : clients) t.join();
  const double seconds = Seconds(Clock::now() - start);
  if (failed) return {};
  std::sort(latencies.begin(), latencies.end());
  ServiceFigures f;
  f.per_second = kDocuments / seconds;
  f.p50 = latencies[latencies.size() / 2];
  f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return f;
}

}  // namespace

int main() {
  const std::string address = "127.18.0." + std::to_string(1 + ::getpid() % 250);
  // No state file: the device's own disk writes would weigh on both sides alike and blur them.
  EmulatorProcess device(KORVANE_EMU, {"--udp", address, "--state", ""});
  if (!device.running()) {
    std::printf("service bench: the virtual device did not start\n");
    return 1;
  }
  // Rounds of direct, then service, on the same device: a change of the machine's load during
  // the run weighs on both sides. Rates are documents over the time of all rounds.
  double direct_seconds = 0, service_seconds = 0;
  std::vector<double> p50s, p99s;
  for (int round = 0; round < kRounds; ++round) {
    const double direct = Direct(address);
    const ServiceFigures service = ThroughService(address);
    if (direct == 0 || service.per_second == 0) {
      std::printf("service bench: a signing failed\n");
      return 1;
    }
    direct_seconds += kDocuments / direct;
    service_seconds += kDocuments / service.per_second;
    p50s.push_back(service.p50);
    p99s.push_back(service.p99);
    std::printf("round %d: direct %6.1f documents/s, service %6.1f documents/s\n", round + 1, direct,
                service.per_second);
  }
  std::sort(p50s.begin(), p50s.end());
  std::sort(p99s.begin(), p99s.end());
  const double direct = kRounds * kDocuments / direct_seconds;
  const double through = kRounds * kDocuments / service_seconds;
  std::printf("direct library calls:       %7.1f documents/s\n", direct);
  std::printf("through korvane-service:    %7.1f documents/s (%d clients)\n", through, kClients);
  std::printf("service / direct:           %7.2f (bound 0.9)%s\n", through / direct,
              through / direct >= 0.9 ? "" : "  BELOW BOUND");
  std::printf("signing request latency:    p50 %.1f ms, p99 %.1f ms (%d clients; median of %d rounds)\n",
              p50s[kRounds / 2] * 1e3, p99s[kRounds / 2] * 1e3, kClients, kRounds);
  return 0;
}
