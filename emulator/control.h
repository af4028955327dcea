// The control channel: a unix stream socket on which a test or a person
// changes the device's faults while it runs, one text line at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/poll_client.h"

namespace korvane::emu {

class ControlServer : public PollClient {
 public:
  // handle gets each line without its end and returns the answer line.
  using LineHandler = std::function<std::string(std::string_view line)>;

  // Listens on path (an old socket left there is replaced).
  static std::unique_ptr<ControlServer> Open(const std::string &path, LineHandler handle, std::string *error);
  ~ControlServer() override;  // closes and removes the socket
  ControlServer(const ControlServer &) = delete;
  ControlServer &operator=(const ControlServer &) = delete;

  void AddFds(std::vector<pollfd> &fds) override;
  void Service(const pollfd *fds, std::size_t count, SteadyTime now) override;

  static constexpr std::size_t kMaxLine = 256;
  static constexpr std::size_t kMaxClients = 8;

 private:
  ControlServer(int listener, std::string path, LineHandler handle);

  struct Client {
    int fd = -1;
    std::string line;
    bool overlong = false;  // the current line went past kMaxLine
  };

  // False when the client has gone.
  bool ReadClient(Client &client);
  void Answer(Client &client, const std::string &text);

  int listener_ = -1;
  std::string path_;
  LineHandler handle_;
  std::vector<Client> clients_;
};

}  // namespace korvane::emu
