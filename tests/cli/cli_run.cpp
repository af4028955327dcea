/*
 * Runs the korvane tool as a child process and collects its exit code, stdout and stderr. The
 * child reads an empty stdin and writes to files in a temporary folder. The parent polls until the
 * child ends or the time limit passes, and reads both files in either case.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/emulator_process.h"

namespace korvane::testing {
namespace {

// A file that cannot be read gives an empty string.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

CliRun RunCli(const std::vector<std::string> &arguments, int timeout_ms) {
  TempFolder folder;
  const std::string out_path = folder.path() + "/out", err_path = folder.path() + "/err";
  std::vector<std::string> argv_strings{KORVANE_CLI};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Output goes to files and not to pipes, so a child writing a lot can never block on a full
    // pipe while the parent only polls.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // 126 reports a file that would not open and 127 an exec that failed, both before any of the
    // tool's code runs.
    if (out < 0 || err < 0 || in < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char *> argv;
    for (auto &a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun run;
  // When fork fails, the result keeps exit_code -1 and empty output.
  if (pid < 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A child ended by a signal reports -1 rather than an exit status.
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Past the deadline the child is killed and reaped; exit_code stays -1, but whatever it had
    // written is still read.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    // Polls every 5 ms, so an exit is noticed within a few milliseconds of happening.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.out = ReadAll(out_path);
  run.err = ReadAll(err_path);
  return run;
}

}  // namespace korvane::testing
