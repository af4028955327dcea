// The host's side, spoken byte by byte against a running korvane-emu: the
// program as a child process, a serial host on its pseudo-terminal, an SDNP
// host on a UDP socket and a client of its control socket.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/sdnp_datagram.h"

namespace korvane::emutest {

// A loopback address of its own for each test, so tests can run side by side.
std::string TestAddress();

// korvane-emu in a temporary folder; the folder goes with it.
class Emu {
 public:
  // Starts the program and waits for its first line; extra arguments follow
  // the ones given here. Check started() before use.
  explicit Emu(std::vector<std::string> arguments, std::string folder = {});
  ~Emu();
  Emu(const Emu &) = delete;
  Emu &operator=(const Emu &) = delete;

  bool started() const { return !first_line_.empty(); }
  const std::string &first_line() const { return first_line_; }
  const std::string &folder() const { return folder_; }
  std::string ErrorOutput() const;
  // Sends the signal and waits for the end; the exit code, 128 + signal, or -1.
  int Stop(int signal_number = 15);
  // Waits for the program to end by itself.
  int Wait(int timeout_ms);
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool own_folder_ = false;
  std::string folder_;
  std::string first_line_;
};

// A fresh folder under the temporary directory (removed by the destructor).
class Folder {
 public:
  Folder();
  ~Folder();
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The host end of the serial line.
class SerialHost {
 public:
  explicit SerialHost(const std::string &path);
  ~SerialHost();
  SerialHost(const SerialHost &) = delete;
  SerialHost &operator=(const SerialHost &) = delete;

  bool open() const { return fd_ >= 0; }
  void Write(std::string_view bytes);
  void WriteByte(uint8_t b) { Write(std::string(1, static_cast<char>(b))); }
  // Next byte, or -1 after timeout_ms.
  int ReadByte(int timeout_ms);
  // CAN CAN CAN ENQ; the device's answer byte or -1.
  int Enquire(int timeout_ms = 1000);
  // STX text digits ETX; the device's answer byte or -1.
  int SendCommand(std::string_view text, int timeout_ms = 1000);
  // Hunts STX and reads up to ETX; the body between them (digits included),
  // or nullopt on time-out.
  std::optional<std::string> ReadReplyBody(int timeout_ms = 1000);
  // A whole good exchange: enquiry, command, reply, ACK. The reply data
  // without its digits, or nullopt (with the reason in *why) when any step failed.
  std::optional<std::string> Exchange(std::string_view command, std::string *why = nullptr);

 private:
  int fd_ = -1;
};

// The host end of SDNP.
class UdpHost {
 public:
  UdpHost(const std::string &device_address, uint16_t device_port = protocol::sdnp::kDefaultPort);
  ~UdpHost();
  UdpHost(const UdpHost &) = delete;
  UdpHost &operator=(const UdpHost &) = delete;

  void SendRaw(std::string_view datagram);
  void Send(uint16_t fsn, uint8_t opcode, std::string_view data = {});
  // The next datagram that decodes as a device frame, or nullopt after timeout_ms.
  std::optional<protocol::sdnp::Frame> Receive(int timeout_ms = 1000);
  // Sends and waits for the answer.
  std::optional<protocol::sdnp::Frame> Ask(uint16_t fsn, uint8_t opcode, std::string_view data = {},
                                       int timeout_ms = 1000);

 private:
  int fd_ = -1;
  sockaddr_in device_{};
};

// One line to the control socket, its answer back.
std::string Control(const std::string &socket_path, const std::string &line);

// Reply data's first status field, or -1 when it is not two hex digits.
int StatusOf(std::string_view reply_data);

}  // namespace korvane::emutest
