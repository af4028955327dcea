// POSIX UDP socket: non-blocking datagram calls, poll() for the wait.
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace korvane::platform {
namespace {

// Owns one bound datagram descriptor, closed when the object is destroyed.
class PosixUdpSocket final : public UdpSocket {
 public:
  explicit PosixUdpSocket(int fd) : fd_(fd) {}
  ~PosixUdpSocket() override { ::close(fd_); }

  // address is already in network byte order, as ParseIpv4 returns it, and only port is converted.
  // The call is restarted on EINTR and returns the bytes sent, or -1.
  long SendTo(Ipv4 address, uint16_t port, const uint8_t *bytes, std::size_t count) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    ssize_t n;
    do {
      n = ::sendto(fd_, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }

  // Returns false only on a real error. Returning true with *waiting false means nothing is
  // queued.
  bool Pending(bool *waiting, std::size_t *size) override {
    *waiting = false;
    *size = 0;
#if defined(__linux__)
    // FIONREAD cannot tell an empty datagram from none at all; a peek with
    // MSG_TRUNC gives the next datagram's full length and EAGAIN for none.
    ssize_t n;
    do {
      n = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // No datagram is not an error: the result is true with *waiting left false.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    *waiting = true;
    *size = static_cast<std::size_t>(n);
    return true;
#else
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return false;
    *size = static_cast<std::size_t>(queued);
    *waiting = queued > 0 || WaitReadable(0);
    return true;
#endif
  }

  long ReceiveFrom(uint8_t *buffer, std::size_t capacity, Ipv4 *sender, uint16_t *sender_port) override {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t n;
    do {
      // MSG_DONTWAIT returns -1 at once when nothing is queued. A datagram longer than capacity is
      // cut to capacity, and its rest is lost.
      n = ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (sender) *sender = from.sin_addr.s_addr;
    if (sender_port) *sender_port = ntohs(from.sin_port);
    return static_cast<long>(n);
  }

  bool WaitReadable(uint32_t timeout_ms) override {
    pollfd p{fd_, POLLIN, 0};
    // poll takes an int, so longer waits are clamped; 0xFFFFFFFF ms becomes 0x7FFFFFFF.
    const int timeout = timeout_ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout_ms);
    int n;
    do {
      n = ::poll(&p, 1, timeout);
    } while (n < 0 && errno == EINTR);
    // Readiness counts only with POLLIN, so POLLERR or POLLHUP on its own gives false.
    return n > 0 && (p.revents & POLLIN);
  }

  uint16_t LocalPort() const override {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Returns 0 on failure. After a bind to port 0 it gives the port the system picked.
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
  }

 private:
  int fd_;
};

}  // namespace

Ipv4 ParseIpv4(const char *text) {
  if (!text) return kAnyIpv4;
  // A null text gives kAnyIpv4.
  return ::inet_addr(text);  // INADDR_NONE (all ones) for text it cannot read
}

// POSIX sockets need no start-up, so this always succeeds.
bool StartNetworking() { return true; }

std::unique_ptr<UdpSocket> OpenUdpSocket(Ipv4 local_address, uint16_t local_port, UdpOpenError *error) {
  if (error) *error = UdpOpenError::kNone;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    if (error) *error = UdpOpenError::kCreate;
    return nullptr;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(local_port);
  local.sin_addr.s_addr = local_address;
  // On a failed bind the descriptor is closed, and error tells a bind failure apart from a failure
  // to create the socket.
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
    ::close(fd);
    if (error) *error = UdpOpenError::kBind;
    return nullptr;
  }
  return std::make_unique<PosixUdpSocket>(fd);
}

}  // namespace korvane::platform
