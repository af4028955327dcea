// Two figures of the network link:
//  1. waiting costs no CPU: process CPU time / wall time while the open and a
//     request wait out a silent device (the real time-outs, about 7 s), with
//     and without a caller's event-loop hook;
//  2. the library adds little to an exchange: request/reply exchanges per
//     second through the library / exchanges per second of a minimal UDP
//     ping-pong host written here, both against the same instantly answering
//     device on the loopback interface.
// Run with arguments to pick figures: s / S silent device without / with the
// event hook, r / R exchange rate without / with it (all four by default).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "korvane.h"
#include "protocol/sdnp_datagram.h"
#include "testing/library_reset.h"

namespace sdnp = korvane::protocol::sdnp;
using korvane::bench::Clock;
using korvane::bench::CpuSeconds;
using korvane::bench::Seconds;

namespace {

// Loopback addresses of their own, so the figures never meet a test's device.
constexpr const char *kSilentAddress = "127.0.73.1";
constexpr const char *kDeviceAddress = "127.0.73.2";

sockaddr_in Address(const char *text, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

int BoundSocket(const char *text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in local = Address(text, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
    std::perror(text);
    std::exit(1);
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size);
  return ntohs(local.sin_port);
}

void NoEvents() {}

// A device that answers every frame at once, on a thread of its own, until
// stopped: QRY → ACT, SYN → ACK, REQ → REP with a status reply.
class InstantDevice {
 public:
  explicit InstantDevice(const char *address) : fd_(BoundSocket(address)), port_(LocalPort(fd_)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~InstantDevice() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    char buffer[sdnp::kMaxFrame];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
      sdnp::Frame frame;
      if (n < 0 || sdnp::DecodeFrame(std::string_view(buffer, static_cast<std::size_t>(n)), sdnp::kHostId, &frame) !=
                       sdnp::DecodeError::kNone)
        continue;
      uint8_t answer = 0;
      std::string_view data;
      switch (frame.opcode) {
        case sdnp::kQry: answer = sdnp::kAct; break;
        case sdnp::kSyn: answer = sdnp::kAck; break;
        case sdnp::kReq: answer = sdnp::kRep, data = "00/00/00/00/00/"; break;
        default: continue;
      }
      const std::string reply = sdnp::BuildFrame(sdnp::kDeviceId, frame.fsn, answer, 0, data);
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&from), size);
    }
  }

  int fd_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The same request/reply, written as plainly as possible: send, block until
// readable, read, check the number.
class MinimalHost {
 public:
  MinimalHost(const char *device, uint16_t port) : fd_(BoundSocket("0.0.0.0")), to_(Address(device, port)) {}
  ~MinimalHost() { ::close(fd_); }
  bool Exchange() {
    ++fsn_;
    const std::string frame = sdnp::BuildFrame(sdnp::kHostId, fsn_, sdnp::kReq, 0, "?/");
    ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof to_);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    char buffer[sdnp::kMaxFrame];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    sdnp::Frame reply;
    return n > 0 &&
           sdnp::DecodeFrame(std::string_view(buffer, static_cast<std::size_t>(n)), sdnp::kDeviceId, &reply) ==
               sdnp::DecodeError::kNone &&
           reply.fsn == fsn_;
  }

 private:
  int fd_;
  sockaddr_in to_;
  uint16_t fsn_ = 0;
};

void SilentDevice(bool with_pump) {
  korvane::testing::ResetLibraryState();  // real time-outs
  const int silent = BoundSocket(kSilentAddress);  // takes datagrams, never answers
  korvane::testing::MutableTiming().sdnp_port = LocalPort(silent);
  KorvaneSetMessagePump(with_pump ? &NoEvents : nullptr);
  ConnType(1, kSilentAddress);
  // The open's eight queries, then the request's eight synchronisations.
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  VOpenSerial(0);
  int16_t status = 0;
  const uint16_t code = GetDeviceStatus(0, &status);
  const double wall = Seconds(Clock::now() - t0);
  const double cpu = CpuSeconds() - cpu0;
  const double ratio = cpu / wall;
  std::printf("silent device, %s: result %u after %.2f s, CPU %.4f s, CPU/wall %.4f (bound 0.02) %s\n",
              with_pump ? "event hook set" : "no event hook", code, wall, cpu, ratio, ratio <= 0.02 ? "ok" : "OVER");
  KorvaneSetMessagePump(nullptr);
  korvane::testing::ResetLibraryState();
  ::close(silent);
}

// Library and minimal host take turns with the same device thread, in
// alternating batches; the figure is the median of the rate ratios of
// neighbouring batches, so that the machine's drift and the scheduler's moods
// (other builds on a shared machine) fall on both sides alike. (On a
// virtual machine a reply costs ten times more when the device thread sits on
// a halted processor; with one device thread both sides pay the same.)
void ExchangeRate(bool with_pump, int batches, int batch_size) {
  korvane::testing::ResetLibraryState();
  InstantDevice device(kDeviceAddress);
  korvane::testing::MutableTiming().sdnp_port = device.port();
  KorvaneSetMessagePump(with_pump ? &NoEvents : nullptr);
  ConnType(1, kDeviceAddress);
  VOpenSerial(0);
  MinimalHost host(kDeviceAddress, device.port());

  std::vector<double> library, baseline;
  int failures = 0;
  for (int b = 0; b < batches; ++b) {
    auto t0 = Clock::now();
    int16_t status = 0;
    for (int i = 0; i < batch_size; ++i) failures += GetDeviceStatus(0, &status) != 0;
    library.push_back(batch_size / Seconds(Clock::now() - t0));
    t0 = Clock::now();
    for (int i = 0; i < batch_size; ++i) failures += !host.Exchange();
    baseline.push_back(batch_size / Seconds(Clock::now() - t0));
  }
  VCloseSerial(0);
  KorvaneSetMessagePump(nullptr);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> ratios;
  for (std::size_t i = 0; i < library.size(); ++i) ratios.push_back(library[i] / baseline[i]);
  const double lib = median(library), base = median(baseline);
  const double ratio = median(ratios);
  std::printf("exchange rate, %s: library %.0f/s, baseline %.0f/s (medians of %d batches of %d), "
              "median ratio %.3f (bound 0.8) %s%s\n",
              with_pump ? "event hook set" : "no event hook", lib, base, batches, batch_size, ratio,
              ratio >= 0.8 ? "ok" : "UNDER", failures ? " (some exchanges failed)" : "");
  korvane::testing::ResetLibraryState();
}

}  // namespace

int main(int argc, char **argv) {
  const std::string figures = argc > 1 ? argv[1] : "sSrR";
  for (char f : figures) {
    if (f == 's' || f == 'S') SilentDevice(f == 'S');
    if (f == 'r' || f == 'R') ExchangeRate(f == 'R', 200, 100);
  }
  return 0;
}
