// Winsock 1.1 UDP socket: non-blocking datagram calls, select() for the wait.
#include "platform/udp_socket.h"

#include <windows.h>
#include <winsock.h>

#include <vector>

#include "platform/clock.h"

namespace korvane::platform {
namespace {

// While the library waits on the network, the calling thread's windows still
// need their messages: the caller's pump runs between two polls of a wait. So
// a wait ends early when a message has come in or another posted message is
// at the head of the queue, and no single select() outlasts this. A message
// that nobody takes off the queue ends one wait, not every one.
constexpr uint32_t kMessageCheckMs = 10;

class WinsockUdpSocket final : public UdpSocket {
 public:
  explicit WinsockUdpSocket(SOCKET s) : socket_(s) {}
  ~WinsockUdpSocket() override { closesocket(socket_); }

  long SendTo(Ipv4 address, uint16_t port, const uint8_t *bytes, std::size_t count) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const int n = sendto(socket_, reinterpret_cast<const char *>(bytes), static_cast<int>(count), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return n == SOCKET_ERROR ? -1 : n;
  }

  bool Pending(bool *waiting, std::size_t *size) override {
    *waiting = false;
    *size = 0;
    // FIONREAD would count every queued datagram together on Windows; a peek
    // into a buffer that holds any UDP datagram gives the next one's length,
    // an empty datagram included, and "would block" for none.
    const int n = recv(socket_, peek_.data(), static_cast<int>(peek_.size()), MSG_PEEK);
    if (n != SOCKET_ERROR) {
      *waiting = true;
      *size = static_cast<std::size_t>(n);
      return true;
    }
    switch (WSAGetLastError()) {
      case WSAEWOULDBLOCK:
        return true;
      case WSAECONNRESET:
        // A refusal of an earlier datagram waits at the head; the receive
        // takes it off as an empty datagram.
        *waiting = true;
        return true;
      default:
        return false;
    }
  }

  long ReceiveFrom(uint8_t *buffer, std::size_t capacity, Ipv4 *sender, uint16_t *sender_port) override {
    sockaddr_in from{};
    int from_size = sizeof from;
    const int n = recvfrom(socket_, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0,
                           reinterpret_cast<sockaddr *>(&from), &from_size);
    if (n == SOCKET_ERROR) {
      const int why = WSAGetLastError();
      // An earlier datagram was refused (nothing listens at the device's port):
      // Windows reports that here, on the next receive. Nothing came in, which
      // the link reads as an empty datagram and drops; its waits run their course.
      if (why == WSAECONNRESET) {
        if (sender) *sender = 0;
        if (sender_port) *sender_port = 0;
        return 0;
      }
      // A longer datagram fills the buffer and loses the rest.
      if (why != WSAEMSGSIZE) return -1;
      if (sender) *sender = from.sin_addr.s_addr;
      if (sender_port) *sender_port = ntohs(from.sin_port);
      return static_cast<long>(capacity);
    }
    if (sender) *sender = from.sin_addr.s_addr;
    if (sender_port) *sender_port = ntohs(from.sin_port);
    return n;
  }

  bool WaitReadable(uint32_t timeout_ms) override {
    const uint32_t start = TickMs();
    for (;;) {
      const uint32_t elapsed = TickMs() - start;
      if (elapsed >= timeout_ms) return Readable(0);
      if (MessagesToHandle()) return Readable(0);
      const uint32_t left = timeout_ms - elapsed;
      if (Readable(left < kMessageCheckMs ? left : kMessageCheckMs)) return true;
    }
  }

  uint16_t LocalPort() const override {
    sockaddr_in local{};
    int size = sizeof local;
    if (getsockname(socket_, reinterpret_cast<sockaddr *>(&local), &size) == SOCKET_ERROR) return 0;
    return ntohs(local.sin_port);
  }

 private:
  bool Readable(uint32_t timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000L};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
  }

  // Input that came in since the thread last looked, or a posted message at
  // the head of the queue other than the one seen there last time.
  bool MessagesToHandle() {
    const bool fresh = LOWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
    MSG head;
    if (!PeekMessageA(&head, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE)) {
      head_seen_ = false;
      return fresh;
    }
    const bool same = head_seen_ && head.hwnd == head_.hwnd && head.message == head_.message &&
                      head.wParam == head_.wParam && head.lParam == head_.lParam && head.time == head_.time;
    head_ = head;
    head_seen_ = true;
    return fresh || !same;
  }

  SOCKET socket_;
  std::vector<char> peek_ = std::vector<char>(65536);
  MSG head_{};
  bool head_seen_ = false;
};

}  // namespace

Ipv4 ParseIpv4(const char *text) {
  if (!text) return kAnyIpv4;
  return inet_addr(text);  // INADDR_NONE (all ones) for text it cannot read
}

bool StartNetworking() {
  // Once per process; Winsock counts starts and the library never stops it
  // (nothing is done at unload).
  static bool started = false;
  if (started) return true;
  WSADATA data{};
  started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  return started;
}

std::unique_ptr<UdpSocket> OpenUdpSocket(Ipv4 local_address, uint16_t local_port, UdpOpenError *error) {
  if (error) *error = UdpOpenError::kNone;
  if (!StartNetworking()) {
    if (error) *error = UdpOpenError::kCreate;
    return nullptr;
  }
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    if (error) *error = UdpOpenError::kCreate;
    return nullptr;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(local_port);
  local.sin_addr.s_addr = local_address;
  u_long non_blocking = 1;
  if (bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) == SOCKET_ERROR ||
      ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    closesocket(s);
    if (error) *error = UdpOpenError::kBind;
    return nullptr;
  }
  return std::make_unique<WinsockUdpSocket>(s);
}

}  // namespace korvane::platform
