// The link the user chose on the command line, and what its result codes mean.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::cli {

struct LinkChoice {
  int port = 1;        // --port
  std::string device;  // --device: a path given to port `port`
  std::string net;     // --net: the device's IPv4 address
};

class LinkSession {
 public:
  explicit LinkSession(const LinkChoice &choice);
  ~LinkSession();
  LinkSession(const LinkSession &) = delete;
  LinkSession &operator=(const LinkSession &) = delete;

  // The port to hand to each export: the serial port (opened and closed by the
  // call) or 0 over the network.
  int16_t port() const { return network_ ? 0 : port_; }
  bool network() const { return network_; }

  // Keeps the serial port open at 9600 baud for a long series of calls that
  // then pass port 0 (as the fiscal memory reads expect). False when it does not open.
  bool HoldOpen();

 private:
  int16_t port_ = 1;
  bool network_ = false;
  bool held_ = false;
};

struct FailureText {
  std::string message;  // UTF-8, one line
  std::string action;   // UTF-8, may hold line breaks; empty when there is none
};

// What a result code means on the chosen link, from the library's own texts (UTF-8).
FailureText DescribeFailure(uint16_t code, bool greek, bool network);
std::string ResultText(uint16_t code, bool greek, bool network);

}  // namespace korvane::cli
