// The program korvane-emu put together: the device model, its state file,
// the serial and SDNP servers, the control channel and the signals, all in
// one poll loop on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "emulator/faults.h"
#include "protocol/sdnp_datagram.h"

namespace korvane::emu {

struct EmulatorOptions {
  std::string serial_number;  // empty: the model's own
  std::string fixed_clock;    // "YYYY-MM-DD HH:MM:SS"; empty: the host's clock
  bool cmos_reset = false;
  bool no_serial = false;
  std::string link_path;  // symlink made to the pseudo-terminal slave
  int baud = 0;           // 0: no pacing
  std::string udp_address;  // empty: no SDNP
  uint16_t udp_port = protocol::sdnp::kDefaultPort;
  std::string state_path;
  std::string control_path;
  ServerFaults faults;
  int busy = 0;
  int refuse_count = 0;
  int refuse_code = 0;
  bool paper_out = false;
};

// Runs until SIGINT or SIGTERM. The first line on out is the pseudo-terminal
// slave's path (or, without a serial line, the UDP address), printed once
// everything is ready to serve. Returns the process exit code; problems go to err.
int RunEmulator(const EmulatorOptions &options, std::FILE *out, std::FILE *err);

}  // namespace korvane::emu
