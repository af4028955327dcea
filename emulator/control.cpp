/*
 * Serves a unix stream socket that takes up to kMaxClients connections, splits each connection's
 * bytes into newline-ended lines and answers each line with what the handler returns. Open checks
 * and binds the path. AddFds lists the listener first and then each client in clients_ order.
 * Service expects that same array back, with fds[0] as the listener and fds[i + 1] as clients_[i].
 * The destructor closes every descriptor and removes the socket file.
 */
#include "emulator/control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::emu {

std::unique_ptr<ControlServer> ControlServer::Open(const std::string &path, LineHandler handle, std::string *error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep a terminating zero, so a path of sizeof sun_path bytes or more is refused;
  // the zeroed address supplies that zero after the memcpy.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    if (error) *error = "control socket path is empty or too long: " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // Only a socket may be replaced: a typo must not delete somebody's file.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      if (error) *error = "control path exists and is not a socket: " + path;
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  // Non-blocking, so accept4 and recv in Service return EAGAIN instead of stalling the single poll
  // loop.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
    if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (s >= 0) ::close(s);
    return nullptr;
  }
  return std::unique_ptr<ControlServer>(new ControlServer(s, path, std::move(handle)));
}

ControlServer::ControlServer(int listener, std::string path, LineHandler handle)
    : listener_(listener), path_(std::move(path)), handle_(std::move(handle)) {}

ControlServer::~ControlServer() {
  for (auto &c : clients_) ::close(c.fd);
  ::close(listener_);
  ::unlink(path_.c_str());
}

void ControlServer::AddFds(std::vector<pollfd> &fds) {
  fds.push_back(pollfd{listener_, POLLIN, 0});
  for (const auto &c : clients_) fds.push_back(pollfd{c.fd, POLLIN, 0});
}

void ControlServer::Service(const pollfd *fds, std::size_t count, SteadyTime) {
  if (count == 0) return;
  // Clients first: fds[1..] follow clients_ as AddFds listed them.
  std::vector<Client> kept;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    Client &c = clients_[i];
    // Guards against an fds array shorter than clients_; such a client gets revents 0 and is read
    // in a later round.
    const short revents = i + 1 < count ? fds[i + 1].revents : 0;
    if (revents != 0 && !ReadClient(c)) {
      ::close(c.fd);
      continue;
    }
    kept.push_back(std::move(c));
  }
  clients_ = std::move(kept);

  if (fds[0].revents & POLLIN) {
    // Accepts until accept4 fails, as it does on the non-blocking listener once the queue is
    // empty; connections past kMaxClients get one error line and are closed.
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (clients_.size() >= kMaxClients) {
        const char busy[] = "error: too many control connections\n";
        (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
        ::close(fd);
        continue;
      }
      clients_.push_back(Client{fd, {}, false});
    }
  }
}

bool ControlServer::ReadClient(Client &client) {
  char buffer[512];
  for (;;) {
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the socket is drained and the client stays; any other error drops it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (client.overlong) {
          Answer(client, "error: line too long");
        } else {
          Answer(client, handle_(client.line));
        }
        client.line.clear();
        client.overlong = false;
      } else if (client.line.size() >= kMaxLine) {
        client.overlong = true;
      } else {
        client.line.push_back(c);
      }
    }
  }
}

void ControlServer::Answer(Client &client, const std::string &text) {
  const std::string line = text + "\n";
  // Answers are short; a client that does not read them loses them.
  (void)!::send(client.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace korvane::emu
