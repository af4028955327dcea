// The device end of the serial line, on the master side of a pseudo-terminal:
// ENQ/ACK, command frames, reply frames and their resends.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "emulator/faults.h"
#include "emulator/poll_client.h"

namespace korvane::emu {

class SerialServer : public PollClient {
 public:
  // Opens the pseudo-terminal. baud 0 reads and writes as fast as the line
  // takes it; otherwise both directions are paced at baud / 10 bytes per
  // second, each on its own, as on a real line: a command is taken only once
  // its last byte would have crossed the wire.
  static std::unique_ptr<SerialServer> Open(const ServerFaults *faults, CommandRunner run, int baud,
                                            std::string *error);
  ~SerialServer() override;
  SerialServer(const SerialServer &) = delete;
  SerialServer &operator=(const SerialServer &) = delete;

  // The slave's path, for the host to open as its serial port.
  const std::string &slave_path() const { return slave_path_; }

  void AddFds(std::vector<pollfd> &fds) override;
  void Service(const pollfd *fds, std::size_t count, SteadyTime now) override;
  std::optional<SteadyTime> Deadline() const override;

  // Longest command frame body kept; a longer one is dropped as line noise.
  static constexpr std::size_t kMaxBody = 4096;
  // Resends of one reply frame on the host's NAK.
  static constexpr int kMaxResends = 8;

 private:
  SerialServer(int master, int slave_keep, std::string slave_path, const ServerFaults *faults, CommandRunner run,
               int baud);

  enum class Receive { kIdle, kFrame, kAwaitHostAck };

  struct Segment {
    std::string bytes;
    std::chrono::milliseconds delay{0};  // quiet time before its first byte
  };

  void ReadInput(SteadyTime now);
  void Deliver(SteadyTime now);
  void OnByte(uint8_t byte);
  void OnFrameEnd();
  void SendReply(std::chrono::milliseconds delay);
  void Queue(std::string bytes, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  void Flush(SteadyTime now);

  int master_ = -1;
  int slave_keep_ = -1;  // our own hold on the slave: no hang-up, and it stays raw
  std::string slave_path_;
  const ServerFaults *faults_;
  CommandRunner run_;
  std::chrono::nanoseconds byte_time_{0};

  Receive receive_ = Receive::kIdle;
  std::string body_;
  std::string reply_frame_;
  int resends_ = 0;
  EveryNth corrupt_counter_;

  std::deque<Segment> out_;
  std::size_t out_bytes_ = 0;
  std::size_t head_offset_ = 0;
  bool head_started_ = false;
  SteadyTime head_ready_at_{};
  SteadyTime next_byte_at_{};
  bool want_writable_ = false;

  // Paced input: bytes read but not yet across the wire.
  static constexpr std::size_t kMaxInBacklog = 64 * 1024;
  std::string in_;
  std::size_t in_offset_ = 0;
  SteadyTime next_in_at_{};
};

}  // namespace korvane::emu
