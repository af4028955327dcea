// POSIX serial port: termios in raw mode, poll() for every wait.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/wire_trace.h"

namespace korvane::platform {
namespace {

speed_t BaudConstant(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, std::unique_ptr<WireTrace> trace) : fd_(fd), trace_(std::move(trace)) {}
  ~PosixSerialPort() override { ::close(fd_); }  // the lock goes with the descriptor

  void Purge() override {
    // Writes count as done once made (a synchronous COM port write returns
    // when the bytes have gone out), so let them leave and discard only what
    // came in. Flushing output here would also drop a final ACK still in a
    // pseudo-terminal's buffer.
    ::tcdrain(fd_);
    ::tcflush(fd_, TCIFLUSH);
    head_ = tail_ = 0;
  }

  std::size_t BytesWaiting() override {
    if (tail_ > head_) return tail_ - head_;
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
  }

  bool ReadByte(uint8_t *byte) override {
    if (head_ == tail_ && !Fill()) return false;
    *byte = buffer_[head_++];
    return true;
  }

  void Write(const uint8_t *bytes, std::size_t count) override {
    if (trace_) trace_->Sent(bytes, count);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return;  // line stuck: the bytes are lost
      } else {
        return;
      }
    }
  }

  void Note(const std::string &text) override {
    if (trace_) trace_->Note(text);
  }

  bool WaitForInput(uint32_t timeout_ms) override {
    if (tail_ > head_) return true;
    const uint32_t start = TickMs();
    for (;;) {
      const uint32_t elapsed = TickMs() - start;
      const uint32_t left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      // Take what has arrived into our buffer at once: one read instead of a
      // count query and a read per byte.
      if (r > 0 && (p.revents & POLLIN) && Fill()) return true;
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The other end is gone: nothing will arrive, so wait out the time-out
        // asleep rather than polling a descriptor that reports hang-up at once.
        const uint32_t now = TickMs() - start;
        if (now < timeout_ms) SleepMs(timeout_ms - now);
        return false;
      }
      if (TickMs() - start >= timeout_ms) return false;
    }
  }

 private:
  bool Fill() {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n <= 0) return false;
    if (trace_) trace_->Received(buffer_, static_cast<std::size_t>(n));
    head_ = 0;
    tail_ = static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  std::unique_ptr<WireTrace> trace_;
  // Bytes already taken from the driver but not yet handed out.
  uint8_t buffer_[512];
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

bool Configure(int fd, const SerialSettings &s) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  const speed_t speed = BaudConstant(s.baud);
  if (speed == B0) return false;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  switch (s.data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  switch (s.parity) {
    case 'e': case 'E': tio.c_cflag |= PARENB; break;
    case 'o': case 'O': tio.c_cflag |= PARENB | PARODD; break;
    default: break;  // none; mark and space are not offered by termios
  }
  if (s.stop_bits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  // Raise DTR and RTS. A pseudo-terminal has no modem lines and refuses
  // this; that is harmless, so the result is not checked.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIS, &lines);
  return true;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                           SerialOpenFailure *failure) {
  SerialOpenFailure ignored;
  SerialOpenFailure &why = failure ? *failure : ignored;
  why = SerialOpenFailure::kCannotOpen;
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Exclusive use, as a COM port is: a second open of the same line fails. A lock rather than the
  // terminal's exclusive flag: that flag does not bind root, and on a pseudo-terminal it outlives
  // a program that was killed, refusing every later open; a lock binds every user and dies with
  // its holder.
  if (::isatty(fd) != 1 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (!Configure(fd, settings)) {
    // Not left half set up: the next open starts afresh.
    ::close(fd);
    why = SerialOpenFailure::kCannotConfigure;
    return nullptr;
  }
  why = SerialOpenFailure::kNone;
  auto trace = WireTrace::FromEnvironment(path);
  return std::make_unique<PosixSerialPort>(fd, std::move(trace));
}

std::string DefaultSerialPath(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

}  // namespace korvane::platform
