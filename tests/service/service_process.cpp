/*
 * Runs the service binary as a test child process and ends it. Spawn forks and execs it with
 * stdout on a pipe and stderr appended to a temporary file. The constructor reads the first stdout
 * line for up to ten seconds and takes the port from it. Stop, which the destructor also calls,
 * signals the child and reaps it through WaitEnd, then falls back to SIGKILL. FreePort and
 * RunToEnd reuse the same helpers.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace korvane::testing {
namespace {

// argv_strings is a copy, so execv can get mutable char pointers into it; a failed exec ends the
// child with 127.
pid_t Spawn(std::vector<std::string> argv_strings, const std::vector<std::string> &environment, int out_fd,
            const std::string &err_path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
    const int err = ::open(err_path.empty() ? "/dev/null" : err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    for (const auto &e : environment) ::putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> argv;
    for (auto &s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the child's end up to the limit (on its process descriptor); its status, or -1.
int WaitEnd(pid_t pid, std::chrono::milliseconds limit) {
  // If pidfd_open fails, nothing waits and the WNOHANG reap below returns at once, so a child
  // still running reads as -1; a reaped child gives its raw status for WIFEXITED and WEXITSTATUS.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(limit.count()));
    ::close(fd);
  }
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> arguments, int port, std::vector<std::string> environment) {
  std::vector<std::string> argv{KORVANE_SERVICE};
  bool has_listen = false;
  for (const auto &a : arguments) has_listen |= a == "--listen";
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (!has_listen) {
    argv.push_back("--listen");
    argv.push_back("127.0.0.1:" + std::to_string(port));
  }
  err_path_ = (std::filesystem::temp_directory_path() / ("korvane-service-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(std::rand()) + ".err"))
                  .string();
  int out[2];
  // dup2 onto stdout drops O_CLOEXEC for that copy only, so the pipe ends themselves close at exec
  // and read sees end of file once the child exits.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(argv, environment, out[1], err_path_);
  ::close(out[1]);
  std::string first_line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // Reads one byte at a time so nothing past the first line is taken; end of file, an error or
    // the newline stops it, and a silent child leaves port_ at 0, so running() is false.
    if (::read(out[0], &c, 1) != 1 || c == '\n') break;
    first_line.push_back(c);
  }
  ::close(out[0]);
  std::smatch m;
  static const std::regex kListening(R"(listening on http://[^ ]*:(\d+)/)");
  if (std::regex_search(first_line, m, kListening)) port_ = std::stoi(m[1].str());
}

ServiceProcess::~ServiceProcess() {
  Stop(SIGTERM);
  std::error_code ignored;
  std::filesystem::remove(err_path_, ignored);
}

std::unique_ptr<httplib::Client> ServiceProcess::Client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_connection_timeout(5);
  client->set_read_timeout(60);
  client->set_write_timeout(10);
  return client;
}

int ServiceProcess::Stop(int signal_number) {
  // pid_ is reset to -1 below, so a second Stop, such as the destructor's after an explicit one,
  // returns -1 without signalling.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  int status = WaitEnd(pid_, std::chrono::seconds(20));
  if (status == -1) {
    ::kill(pid_, SIGKILL);
    status = WaitEnd(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
  return status;
}

std::string ServiceProcess::ErrorOutput() const {
  std::ifstream in(err_path_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  // Port 0 makes the kernel choose, and getsockname reads the choice back; a failure anywhere
  // returns 0.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

int RunToEnd(std::vector<std::string> argv, int timeout_ms) {
  // No extra environment, stdout inherited and stderr discarded.
  const pid_t pid = Spawn(std::move(argv), {}, -1, "");
  const int status = WaitEnd(pid, std::chrono::milliseconds(timeout_ms));
  if (status == -1) {
    ::kill(pid, SIGKILL);
    WaitEnd(pid, std::chrono::seconds(5));
  }
  return status;
}

}  // namespace korvane::testing
