// Faults the virtual device can be told to show, at start-up and while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::emu {

// Faults acted out by the two servers (bytes, timing, datagrams). Every
// counter of the "every N" kind is off at 0.
struct ServerFaults {
  // Serial line.
  bool refuse_enquiry = false;  // answer ENQ with CAN
  bool ignore_enq = false;      // stay silent on ENQ
  bool no_ack = false;          // neither acknowledge nor run command frames
  int corrupt_every = 0;        // every Nth reply frame sent goes out with wrong checksum digits
  int pause_in_frame_ms = 0;    // a pause in the middle of every reply frame
  // SDNP.
  int drop_every = 0;  // every Nth datagram the device sends is lost
  int nak_every = 0;   // every Nth new REQ is answered with NAK
  int rst_every = 0;   // every Nth new REQ is answered with RST
  // Both links.
  int latency_ms = 0;  // added before every reply

  bool operator==(const ServerFaults &) const = default;
};

// Counts events and says whether this one is the Nth; every == 0 never fires.
class EveryNth {
 public:
  bool Next(int every);
  void Reset() { count_ = 0; }

 private:
  uint64_t count_ = 0;
};

// What a control line may change besides the server faults: the model's own
// faults live in the model.
struct FaultTargets {
  ServerFaults *server = nullptr;
  std::function<void(int)> set_busy;             // answer 14 to the next N commands
  std::function<void(int, int)> set_refusal;     // answer a code to the next N commands
  std::function<void(bool)> set_paper_out;       // printing commands answer 25
  std::function<void()> clear_model;             // drop every model fault
};

// Applies one control line ("busy 3", "refuse 2 25", "no-ack on", "latency 50", "clear").
// Returns "ok", a description for "faults", or "error: ..." for a bad line.
std::string ApplyControlLine(std::string_view line, const FaultTargets &targets);

// The current settings on one line: "refuse-enquiry off; ...; latency 0".
std::string DescribeFaults(const ServerFaults &faults);

// The control lines, for --help.
std::string ControlHelp();

}  // namespace korvane::emu
