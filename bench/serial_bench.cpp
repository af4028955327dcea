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

#include "fixtures/pty_peer.h"
#include "korvane.h"
#include "link/frame.h"
#include "link/testing.h"

using korvane::testing::PtyPeer;
using korvane::testing::Reply;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
  bool Exchange(const std::string &frame) {
    static const char kWake[] = "\x18\x18\x18\x05";
    ::write(fd_, kWake, 4);
    if (Read() != korvane::link::kAck) return false;
    ::write(fd_, frame.data(), frame.size());
    if (Read() != korvane::link::kAck) return false;
    for (int b = Read(); b != korvane::link::kEtx; b = Read())
      if (b < 0) return false;
    const char ack = korvane::link::kAck;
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

// One round of each; the caller alternates rounds so that neither side gets
// the warmer machine.
void ExchangeRound(int count, double *library_seconds, double *baseline_seconds) {
  {
    korvane::testing::ResetLibraryState();
    PtyPeer peer;
    KorvaneSetPortPath(1, peer.path().c_str());
    VOpenSerial(1);
    peer.Run([count](PtyPeer &p) { ServeForever(p, count); });
    const auto t0 = Clock::now();
    int16_t status = 0;
    for (int i = 0; i < count; ++i)
      if (GetDeviceStatus(0, &status) != 0) std::printf("library exchange %d failed\n", i);
    *library_seconds = Seconds(Clock::now() - t0);
    peer.Join();
    VCloseSerial(1);
  }
  {
    PtyPeer peer;
    MinimalHost host(peer.path());
    peer.Run([count](PtyPeer &p) { ServeForever(p, count); });
    const std::string frame = korvane::link::BuildFrame("?/");
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i)
      if (!host.Exchange(frame)) std::printf("baseline exchange %d failed\n", i);
    *baseline_seconds = Seconds(Clock::now() - t0);
    peer.Join();
  }
}

void ExchangeCost(int count) {
  double library_seconds = 1e9, baseline_seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    double library = 0, baseline = 0;
    ExchangeRound(count, &library, &baseline);
    library_seconds = std::min(library_seconds, library);
    baseline_seconds = std::min(baseline_seconds, baseline);
  }
  const double ratio = library_seconds / baseline_seconds;
  std::printf("exchange cost: library %.1f us, baseline %.1f us per exchange, ratio %.3f (bound 1.25) %s\n",
              library_seconds / count * 1e6, baseline_seconds / count * 1e6, ratio, ratio <= 1.25 ? "ok" : "OVER");
}

}  // namespace

int main() {
  SilentLine();
  ExchangeCost(2000);
  return 0;
}
