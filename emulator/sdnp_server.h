// The device end of SDNP: one UDP socket, QRY/ACT, SYN/ACK, REQ/REP with
// NAK and RST, and the last reply kept for a host that asks again. Each host
// (address and port) has its own sequence and its own kept reply, so that
// two programs on one device never get each other's answers.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/faults.h"
#include "emulator/poll_client.h"

namespace korvane::emu {

class SdnpServer : public PollClient {
 public:
  // Binds address:port (port 0: the system picks one).
  static std::unique_ptr<SdnpServer> Open(const std::string &address, uint16_t port, const ServerFaults *faults,
                                          CommandRunner run, std::string *error);
  ~SdnpServer() override;
  SdnpServer(const SdnpServer &) = delete;
  SdnpServer &operator=(const SdnpServer &) = delete;

  // "127.0.0.1:24222", with the port actually bound.
  std::string bound_address() const;

  void AddFds(std::vector<pollfd> &fds) override;
  void Service(const pollfd *fds, std::size_t count, SteadyTime now) override;
  std::optional<SteadyTime> Deadline() const override;

 private:
  SdnpServer(int socket, sockaddr_in bound, const ServerFaults *faults, CommandRunner run);

  struct Pending {
    SteadyTime at;
    std::string datagram;
    sockaddr_in to;
  };

  // One host's view of the link.
  struct Session {
    bool synced = false;
    uint16_t expected_fsn = 0;
    bool have_reply = false;  // reply holds the REP for reply_fsn
    uint16_t reply_fsn = 0;
    std::string reply;
    SteadyTime last_heard{};
  };
  using HostKey = std::pair<uint32_t, uint16_t>;  // address and port, network byte order

  Session &SessionOf(const sockaddr_in &from, SteadyTime now);
  void OnDatagram(std::string_view datagram, const sockaddr_in &from, SteadyTime now);
  void OnRequest(Session &session, uint16_t fsn, std::string_view command, const sockaddr_in &from, SteadyTime now);
  // A frame without data (ACT, ACK, NAK, RST), sent at once.
  void Send(uint16_t fsn, uint8_t opcode, const sockaddr_in &to);
  void SendNow(const std::string &datagram, const sockaddr_in &to);

  int socket_ = -1;
  sockaddr_in bound_{};
  const ServerFaults *faults_;
  CommandRunner run_;

  std::map<HostKey, Session> sessions_;

  EveryNth drop_counter_;
  EveryNth nak_counter_;
  EveryNth rst_counter_;
  std::vector<Pending> pending_;  // replies held back by the latency fault
};

}  // namespace korvane::emu
