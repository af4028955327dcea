// korvane-wine-line: a serial line between two Windows COM ports of a Wine
// prefix, for tests whose device side is itself a Windows program. Two
// pseudo-terminals back to back: what one side writes, the other reads.
//
//   korvane-wine-line HOST_LINK PEER_LINK STATE_FOLDER
//
// HOST_LINK and PEER_LINK become symlinks to the two terminals (a prefix's
// dosdevices/comN); an existing link is an error (exit 3). STATE_FOLDER gets
// "pid" once both links are there, and "baud" with the line speed the host
// side last set. SIGTERM removes the links and hangs both lines up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Terminal {
  int master = -1;
  int slave = -1;  // kept open so the line survives the Windows side closing it
};

bool OpenTerminal(Terminal *t) {
  t->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (t->master < 0 || ::grantpt(t->master) != 0 || ::unlockpt(t->master) != 0) return false;
  const char *name = ::ptsname(t->master);
  if (!name) return false;
  t->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->slave < 0) return false;
  termios tio{};
  ::tcgetattr(t->slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(t->slave, TCSANOW, &tio);
  return true;
}

int Baud(speed_t speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

void WriteFileAtomically(const std::string &path, const std::string &text) {
  const std::string part = path + ".part";
  if (FILE *f = std::fopen(part.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(part.c_str(), path.c_str());
  }
}

// Moves what is waiting on one master to the other; false when the source is gone.
bool Relay(int from, int to) {
  char buffer[512];
  const ssize_t n = ::read(from, buffer, sizeof buffer);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  ssize_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += w;
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{to, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return true;  // the reader stopped: drop the rest
    } else {
      return true;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST_LINK PEER_LINK STATE_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string host_link = argv[1];
  const std::string peer_link = argv[2];
  const std::string folder = argv[3];

  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  signal(SIGHUP, SIG_IGN);

  Terminal host, peer;
  if (!OpenTerminal(&host) || !OpenTerminal(&peer)) return 1;
  if (::symlink(::ptsname(host.master), host_link.c_str()) != 0) return 3;
  if (::symlink(::ptsname(peer.master), peer_link.c_str()) != 0) {
    ::unlink(host_link.c_str());
    return 3;
  }
  int last_baud = -1;
  WriteFileAtomically(folder + "/pid", std::to_string(::getpid()) + "\n");

  while (!g_stop) {
    termios tio{};
    if (::tcgetattr(host.slave, &tio) == 0) {
      const int baud = Baud(::cfgetospeed(&tio));
      if (baud != last_baud) {
        WriteFileAtomically(folder + "/baud", std::to_string(baud) + "\n");
        last_baud = baud;
      }
    }
    pollfd p[2] = {{host.master, POLLIN, 0}, {peer.master, POLLIN, 0}};
    // The speed is looked at again after at most this long.
    const int r = ::poll(p, 2, 10);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if ((p[0].revents & POLLIN) && !Relay(host.master, peer.master)) break;
    if ((p[1].revents & POLLIN) && !Relay(peer.master, host.master)) break;
  }
  ::unlink(host_link.c_str());
  ::unlink(peer_link.c_str());
  return 0;
}
