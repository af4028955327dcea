// Two figures of the serial link:
//  1. waiting costs no CPU: process CPU time / wall time while GetDeviceStatus
//     waits out a silent line (about 3 s, the real time-outs);
//  2. the library adds little to an exchange: time per "?/" exchange through
//     the library / time per exchange of a minimal host written here, both
//     against the same instantly answering device on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "fixtures/pty_peer.h"
#include "korvane.h"
#include "protocol/frame.h"
#include "testing/library_reset.h"

using korvane::testing::PtyPeer;
using korvane::testing::Reply;
using korvane::bench::Clock;
using korvane::bench::CpuSeconds;
using korvane::bench::Seconds;

namespace {

void SilentLine() {
  korvane::testing::ResetLibraryState();  // real time-outs
  PtyPeer silent;
  KorvaneSetPortPath(1, silent.path().c_str());
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  int16_t status = 0;
  const uint16_t code = GetDeviceStatus(1, &status);
  const double wall = Seconds(Clock::now() - t0);
  const double cpu = CpuSeconds() - cpu0;
  const double ratio = cpu / wall;
  std::printf("silent line: result %u after %.2f s, CPU %.4f s, CPU/wall %.4f (bound 0.02) %s\n", code, wall, cpu,
              ratio, ratio <= 0.02 ? "ok" : "OVER");
}

// The same exchange, written as plainly as possible.
class MinimalHost {
 public:
  explicit MinimalHost(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~MinimalHost() { ::close(fd_); }
  // The library's bytes in the library's order: three CANs, the stale input dropped (output
  // let go first, as the library's purge does), ENQ; the frame; the final ACK.
  bool Exchange(const std::string &frame) {
    static const char kWake[] = "\x18\x18\x18";
    ::write(fd_, kWake, 3);
    ::tcdrain(fd_);
    ::tcflush(fd_, TCIFLUSH);
    head_ = tail_ = 0;
    const char enq = korvane::protocol::kEnq;
    ::write(fd_, &enq, 1);
    if (Read() != korvane::protocol::kAck) return false;
    ::write(fd_, frame.data(), frame.size());
    if (Read() != korvane::protocol::kAck) return false;
    for (int b = Read(); b != korvane::protocol::kEtx; b = Read())
      if (b < 0) return false;
    const char ack = korvane::protocol::kAck;
    ::write(fd_, &ack, 1);
    return true;
  }

 private:
  int Read() {
    if (head_ == tail_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return -1;
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n <= 0) return -1;
      head_ = 0;
      tail_ = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(buffer_[head_++]);
  }
  int fd_ = -1;
  char buffer_[512];
  std::size_t head_ = 0, tail_ = 0;
};

void ServeForever(PtyPeer &p, int count) {
  const std::string reply = Reply(0, "00/00/00/");
  for (int i = 0; i < count; ++i)
    if (!p.ServeExchange(reply)) return;
}

// Library and minimal host run side by side on two lines, in alternating
// batches, and the medians of the batch times are compared: the machine's
// drift and the scheduler's moods fall on both sides alike.
void ExchangeCost(int batches, int batch_size) {
  korvane::testing::ResetLibraryState();
  const int total = batches * batch_size;
  PtyPeer library_peer;
  PtyPeer baseline_peer;
  KorvaneSetPortPath(1, library_peer.path().c_str());
  VOpenSerial(1);
  MinimalHost host(baseline_peer.path());
  library_peer.Run([total](PtyPeer &p) { ServeForever(p, total); });
  baseline_peer.Run([total](PtyPeer &p) { ServeForever(p, total); });
  const std::string frame = korvane::protocol::BuildFrame("?/");

  std::vector<double> library, baseline;
  int failures = 0;
  for (int b = 0; b < batches; ++b) {
    auto t0 = Clock::now();
    int16_t status = 0;
    for (int i = 0; i < batch_size; ++i) failures += GetDeviceStatus(0, &status) != 0;
    library.push_back(Seconds(Clock::now() - t0) / batch_size);
    t0 = Clock::now();
    for (int i = 0; i < batch_size; ++i) failures += !host.Exchange(frame);
    baseline.push_back(Seconds(Clock::now() - t0) / batch_size);
  }
  library_peer.Join();
  baseline_peer.Join();
  VCloseSerial(1);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double lib = median(library), base = median(baseline);
  const double ratio = lib / base;
  std::printf("exchange cost: library %.1f us, baseline %.1f us per exchange (medians of %d batches of %d), "
              "ratio %.3f (bound 1.25) %s%s\n",
              lib * 1e6, base * 1e6, batches, batch_size, ratio, ratio <= 1.25 ? "ok" : "OVER",
              failures ? " (some exchanges failed)" : "");
}

}  // namespace

int main() {
  SilentLine();
  ExchangeCost(60, 50);
  return 0;
}
