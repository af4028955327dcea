// korvane-service as a child process, and what the suites need around it.
#pragma once

#include <sys/types.h>

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

class ServiceProcess {
 public:
  // Starts the service with these arguments (plus --listen 127.0.0.1:<port> unless given),
  // with extra environment entries, and waits until it says where it listens. port 0: any.
  ServiceProcess(std::vector<std::string> arguments, int port = 0, std::vector<std::string> environment = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  // A client with time-outs, for this instance.
  std::unique_ptr<httplib::Client> Client() const;
  // Sends a signal and waits for the exit; the exit status as waitpid gives it, or -1.
  int Stop(int signal_number);
  std::string ErrorOutput() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string err_path_;
};

// A TCP port on 127.0.0.1 free at the moment of asking.
int FreePort();

// Runs a program to its end; its exit status (as waitpid gives it), -1 when it ran too long.
int RunToEnd(std::vector<std::string> argv, int timeout_ms);

}  // namespace korvane::testing
