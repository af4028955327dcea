// A UDP socket of the host: bind, send to an IPv4 address, look at what is
// pending, receive with the sender's address, and a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvane::platform {

// Network byte order, as the address sits in a sockaddr.
using Ipv4 = uint32_t;
// What an unparsable address text turns into; also 255.255.255.255.
inline constexpr Ipv4 kAnyIpv4 = 0xFFFFFFFFu;

// Dotted text to an address with the classic inet_addr rules (short forms,
// octal and hex parts). Unparsable text and nullptr give kAnyIpv4.
Ipv4 ParseIpv4(const char *text);

class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Sends one datagram; the number of bytes sent, or -1 on failure.
  virtual long SendTo(Ipv4 address, uint16_t port, const uint8_t *bytes, std::size_t count) = 0;
  // Looks at the next datagram without taking it: *waiting tells whether one
  // is there (an empty datagram counts), *size its length. false on failure.
  virtual bool Pending(bool *waiting, std::size_t *size) = 0;
  // Takes the next datagram; up to capacity bytes land in buffer and the rest
  // of that datagram is dropped. The bytes stored, or -1 on failure. The
  // sender's address and port (host byte order) land where asked.
  virtual long ReceiveFrom(uint8_t *buffer, std::size_t capacity, Ipv4 *sender, uint16_t *sender_port = nullptr) = 0;
  // Blocks until a datagram is waiting (true) or timeout_ms has passed (false).
  virtual bool WaitReadable(uint32_t timeout_ms) = 0;
  // The local port the system chose or was given (host byte order).
  virtual uint16_t LocalPort() const = 0;
};

// Readies the host's socket layer (Winsock needs starting; POSIX does not).
bool StartNetworking();

enum class UdpOpenError { kNone, kCreate, kBind };

// A socket bound to local_address:local_port (0.0.0.0:0 lets the system
// choose); nullptr when it cannot be created or bound, and *error says which.
std::unique_ptr<UdpSocket> OpenUdpSocket(Ipv4 local_address = 0, uint16_t local_port = 0,
                                         UdpOpenError *error = nullptr);

}  // namespace korvane::platform
