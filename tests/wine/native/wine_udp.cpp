// korvane-wine-udp: a UDP address for a device played by a Windows program
// under Wine. Wine binds a socket given a loopback address other than
// 127.0.0.1 to the whole interface, so what it sends leaves from 127.0.0.1;
// this relay owns the real address instead and forwards.
//
//   korvane-wine-udp ADDRESS STATE_FOLDER
//
// Binds ADDRESS:0 (the device) and 127.0.0.1:0 (the control port), then writes
// "<device port> <control port>" to STATE_FOLDER/ports. The program that
// talks to the control port is the device's player:
//   to it:   sender IPv4 (4 bytes, network order), sender port (2), datagram
//   from it: source IPv4 (4; 0 = the device address), target IPv4 (4),
//            target port (2), datagram; 4 bytes "bye!" end the relay, and
//            anything shorter is a hello, answered with "ok".
// It also ends after ten minutes without traffic, or on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

int Bound(in_addr_t address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size);
  return ntohs(local.sin_port);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS STATE_FOLDER\n", argv[0]);
    return 2;
  }
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  const in_addr_t device_address = ::inet_addr(argv[1]);
  const int device = Bound(device_address);
  const int control = Bound(htonl(INADDR_LOOPBACK));
  if (device < 0 || control < 0) return 1;

  const std::string folder = argv[2];
  const std::string part = folder + "/ports.part";
  if (FILE *f = std::fopen(part.c_str(), "w")) {
    std::fprintf(f, "%u %u\n", PortOf(device), PortOf(control));
    std::fclose(f);
    std::rename(part.c_str(), (folder + "/ports").c_str());
  }

  sockaddr_in player{};
  bool player_known = false;
  unsigned char buffer[70000];
  int idle_ms = 0;
  while (!g_stop && idle_ms < 600000) {
    pollfd p[2] = {{device, POLLIN, 0}, {control, POLLIN, 0}};
    const int r = ::poll(p, 2, 1000);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) {
      idle_ms += 1000;
      continue;
    }
    idle_ms = 0;
    if (p[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = ::recvfrom(device, buffer + 6, sizeof buffer - 6, 0, reinterpret_cast<sockaddr *>(&from),
                                   &from_size);
      if (n >= 0 && player_known) {
        std::memcpy(buffer, &from.sin_addr.s_addr, 4);
        std::memcpy(buffer + 4, &from.sin_port, 2);
        ::sendto(control, buffer, static_cast<size_t>(n) + 6, 0, reinterpret_cast<sockaddr *>(&player),
                 sizeof player);
      }
    }
    if (p[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n =
          ::recvfrom(control, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &from_size);
      if (n < 0) continue;
      player = from;
      player_known = true;
      if (n == 4 && std::memcmp(buffer, "bye!", 4) == 0) break;
      if (n < 10) {
        // A hello: the player is known now, and is told so.
        ::sendto(control, "ok", 2, 0, reinterpret_cast<sockaddr *>(&player), sizeof player);
        continue;
      }
      in_addr_t source = 0;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      std::memcpy(&source, buffer, 4);
      std::memcpy(&to.sin_addr.s_addr, buffer + 4, 4);
      std::memcpy(&to.sin_port, buffer + 8, 2);
      const size_t size = static_cast<size_t>(n) - 10;
      if (source == 0 || source == device_address) {
        ::sendto(device, buffer + 10, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
      } else {
        const int stranger = Bound(source);
        if (stranger >= 0) {
          ::sendto(stranger, buffer + 10, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
          ::close(stranger);
        }
      }
    }
  }
  return 0;
}
