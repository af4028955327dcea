/*
 * Test-side helpers for driving korvane-emu. Folder makes a temporary directory and removes it on
 * destruction. Emu forks the emulator with its stdout on a pipe, keeps the first line it prints,
 * and sends its stderr to a file in the folder. SerialHost speaks the framed enquiry, command and
 * reply exchange over a raw tty. UdpHost sends SDNP frames on loopback and waits for frames
 * decoded as from the device. Control sends one line to the control socket. The waits run on
 * steady-clock deadlines with poll, restarted on EINTR.
 */
#include "emu_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "protocol/frame.h"

namespace korvane::emutest {

using Steady = std::chrono::steady_clock;

namespace {

std::string MakeTempFolder(const char *stem) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern's own buffer is passed and then
  // returned as the created path; failure throws instead of returning a path that does not exist.
  std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

int MillisecondsLeft(Steady::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  // A passed deadline is clamped to 0, so poll returns at once instead of taking a negative value
  // as "wait forever".
  return left < 0 ? 0 : static_cast<int>(left);
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    // After EINTR the full timeout_ms is used again, not the remainder. Any event, hang-up
    // included, counts as ready, and the read that follows decides.
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

std::string TestAddress() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  const std::size_t h = std::hash<std::string>{}(name);
  // The suite and test name give each test a stable address in 127.42.x.y; 1 + h % 254 keeps the
  // last octet in 1..254, so it is never 0 or 255.
  return "127.42." + std::to_string((h >> 8) % 256) + "." + std::to_string(1 + h % 254);
}

Folder::Folder() : path_(MakeTempFolder("korvane-emu-test")) {}
Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Emu::Emu(std::vector<std::string> arguments, std::string folder) {
  // With an empty folder, Emu makes a folder of its own and removes it in its destructor. A folder
  // the caller passes is used and left in place.
  own_folder_ = folder.empty();
  folder_ = own_folder_ ? MakeTempFolder("korvane-emu-run") : folder;
  std::vector<std::string> argv_strings{KORVANE_EMU};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string err_path = folder_ + "/stderr.txt";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    std::vector<char *> argv;
    for (auto &s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  std::string line;
  // Reads one byte at a time for up to ten seconds. Only a line that ends in a newline is stored;
  // otherwise first_line_ stays as it was.
  while (Steady::now() < deadline) {
    if (!WaitReadable(out[0], MillisecondsLeft(deadline))) break;
    char c;
    if (::read(out[0], &c, 1) != 1) break;
    if (c == '\n') {
      first_line_ = line;
      break;
    }
    line.push_back(c);
  }
  ::close(out[0]);
}

Emu::~Emu() {
  // Stop returns -1 at once when the child was already reaped, so destruction after a polite Stop
  // does not signal again.
  Stop(SIGKILL);
  if (own_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string Emu::ErrorOutput() const {
  std::ifstream in(folder_ + "/stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Emu::Running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

int Emu::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A normal exit gives its status; death by a signal maps to 128 plus the signal, so SIGKILL
      // (9) gives 137. A -1 means the child was not reaped in time.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Steady::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Emu::Stop(int signal_number) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  // The child has five seconds to act on the signal. After that it gets SIGKILL and a blocking
  // waitpid, so no zombie is left, and -1 reports the escalation.
  const int code = Wait(5000);
  if (code != -1) return code;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

SerialHost::SerialHost(const std::string &path) {
  // Non-blocking, so reads and writes never hang and all waiting goes through poll. Raw mode stops
  // echo and byte translation, and the flush drops anything already queued.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  ::tcgetattr(fd_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd_, TCSANOW, &tio);
  ::tcflush(fd_, TCIOFLUSH);
}

SerialHost::~SerialHost() {
  if (fd_ >= 0) ::close(fd_);
}

void SerialHost::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

int SerialHost::ReadByte(int timeout_ms) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    uint8_t b = 0;
    const ssize_t n = ::read(fd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
    // Returns a byte as 0..255, or -1 on timeout or a hard error, so callers compare it directly
    // with protocol bytes.
    if (Steady::now() >= deadline || !WaitReadable(fd_, MillisecondsLeft(deadline))) return -1;
  }
}

int SerialHost::Enquire(int timeout_ms) {
  const char can = static_cast<char>(protocol::kCan);
  // Three CAN bytes are sent ahead of ENQ. The byte returned is the device's answer, ACK when it
  // will take a command.
  Write(std::string(3, can));
  WriteByte(protocol::kEnq);
  return ReadByte(timeout_ms);
}

int SerialHost::SendCommand(std::string_view text, int timeout_ms) {
  Write(protocol::BuildFrame(text));
  return ReadByte(timeout_ms);
}

std::optional<std::string> SerialHost::ReadReplyBody(int timeout_ms) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  int b;
  // Bytes before STX are skipped. One deadline covers the whole frame, and the body excludes both
  // STX and ETX.
  do {
    b = ReadByte(MillisecondsLeft(deadline));
    if (b < 0) return std::nullopt;
  } while (b != protocol::kStx);
  std::string body;
  for (;;) {
    b = ReadByte(MillisecondsLeft(deadline));
    if (b < 0) return std::nullopt;
    if (b == protocol::kEtx) return body;
    body.push_back(static_cast<char>(b));
  }
}

std::optional<std::string> SerialHost::Exchange(std::string_view command, std::string *why) {
  auto failed = [&](const char *reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (Enquire() != protocol::kAck) return failed("enquiry not acknowledged");
  if (SendCommand(command) != protocol::kAck) return failed("command not acknowledged");
  const auto body = ReadReplyBody();
  if (!body) return failed("no reply frame");
  std::string_view data;
  if (protocol::CheckFrameBody(*body, &data) != protocol::FrameCheck::kOk) return failed("reply checksum wrong");
  // ACK is sent only after the checksum passes; a bad reply is left unacknowledged and reported as
  // a failure.
  WriteByte(protocol::kAck);
  return std::string(data);
}

UdpHost::UdpHost(const std::string &device_address, uint16_t device_port) {
  // Binding to loopback with a zeroed port picks an ephemeral port, which gives the device an
  // address to reply to.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<const sockaddr *>(&local), sizeof local);
  device_.sin_family = AF_INET;
  device_.sin_port = htons(device_port);
  ::inet_pton(AF_INET, device_address.c_str(), &device_.sin_addr);
}

UdpHost::~UdpHost() {
  if (fd_ >= 0) ::close(fd_);
}

void UdpHost::SendRaw(std::string_view datagram) {
  ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&device_), sizeof device_);
}

void UdpHost::Send(uint16_t fsn, uint8_t opcode, std::string_view data) {
  SendRaw(protocol::sdnp::BuildFrame(protocol::sdnp::kHostId, fsn, opcode, 0, data));
}

std::optional<protocol::sdnp::Frame> UdpHost::Receive(int timeout_ms) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!WaitReadable(fd_, MillisecondsLeft(deadline))) return std::nullopt;
    char buffer[2048];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    // Failed receives and datagrams that do not decode as device frames are discarded, and waiting
    // goes on until the deadline.
    if (n < 0) continue;
    protocol::sdnp::Frame frame;
    if (protocol::sdnp::DecodeFrame(std::string_view(buffer, static_cast<std::size_t>(n)), protocol::sdnp::kDeviceId,
                                &frame) == protocol::sdnp::DecodeError::kNone) {
      return frame;
    }
  }
}

std::optional<protocol::sdnp::Frame> UdpHost::Ask(uint16_t fsn, uint8_t opcode, std::string_view data, int timeout_ms) {
  Send(fsn, opcode, data);
  return Receive(timeout_ms);
}

std::string Control(const std::string &socket_path, const std::string &line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // A failed connect returns a marker text, which callers that expect "ok" see as a mismatch.
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(cannot connect)";
  }
  const std::string text = line + "\n";
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto deadline = Steady::now() + std::chrono::seconds(2);
  while (WaitReadable(fd, MillisecondsLeft(deadline))) {
    char c;
    if (::recv(fd, &c, 1, 0) != 1 || c == '\n') break;
    answer.push_back(c);
  }
  ::close(fd);
  return answer;
}

int StatusOf(std::string_view reply_data) {
  // Reads two uppercase hex digits before a '/'. For example "2A/..." gives 2*16+10 = 42, while
  // lowercase digits or a short reply give -1.
  if (reply_data.size() < 3 || reply_data[2] != '/') return -1;
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    const char c = reply_data[static_cast<std::size_t>(i)];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace korvane::emutest
