/*
 * Turns control lines into fault changes. The first word names a fault. Server faults are written
 * straight into ServerFaults through the member-pointer tables kSwitches and kNumbers, and model
 * faults go through the FaultTargets callbacks. DescribeFaults walks the same tables, so a fault
 * added there is both settable and listed. EveryNth counts events for faults of the "every N"
 * kind.
 */
#include "emulator/faults.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <sstream>
#include <vector>

namespace korvane::emu {

// With every 3, calls 3, 6 and 9 fire; with 0 or less, nothing fires and the call is not counted.
bool EveryNth::Next(int every) {
  if (every <= 0) return false;
  ++count_;
  return count_ % static_cast<uint64_t>(every) == 0;
}

namespace {

constexpr int kMaxCount = 1000000;
constexpr int kMaxMilliseconds = 60000;

// Splits on blanks, tabs and carriage returns, so a CRLF-ended line still parses; runs of blanks
// produce no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Accepts only a whole word of decimal digits within 0..limit: "5x", "-1", "+3" and an empty word
// all fail. from_chars takes no leading plus, and a minus is caught by parsed < 0.
bool ParseNumber(std::string_view word, int limit, int *value) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed);
  if (error != std::errc() || end != word.data() + word.size() || parsed < 0 || parsed > limit) return false;
  *value = parsed;
  return true;
}

bool ParseSwitch(std::string_view word, bool *value) {
  if (word == "on" || word == "1") {
    *value = true;
    return true;
  }
  if (word == "off" || word == "0") {
    *value = false;
    return true;
  }
  return false;
}

struct SwitchFault {
  std::string_view name;
  // Member pointers let a single loop set and print each field by its name.
  bool ServerFaults::*field;
};
constexpr SwitchFault kSwitches[] = {
    {"refuse-enquiry", &ServerFaults::refuse_enquiry},
    {"ignore-enq", &ServerFaults::ignore_enq},
    {"no-ack", &ServerFaults::no_ack},
};

struct NumberFault {
  std::string_view name;
  int ServerFaults::*field;
  int limit;
};
constexpr NumberFault kNumbers[] = {
    {"corrupt-every", &ServerFaults::corrupt_every, kMaxCount},
    {"pause-in-frame", &ServerFaults::pause_in_frame_ms, kMaxMilliseconds},
    {"drop-every", &ServerFaults::drop_every, kMaxCount},
    {"nak-every", &ServerFaults::nak_every, kMaxCount},
    {"rst-every", &ServerFaults::rst_every, kMaxCount},
    {"latency", &ServerFaults::latency_ms, kMaxMilliseconds},
};

}  // namespace

std::string ApplyControlLine(std::string_view line, const FaultTargets &targets) {
  const auto words = Words(line);
  if (words.empty()) return "error: empty line";
  const std::string_view name = words[0];

  // clear resets the server faults and calls clear_model, while faults only reports; both reject
  // any extra word.
  if (name == "clear" || name == "faults") {
    if (words.size() != 1) return "error: " + std::string(name) + " takes no value";
    if (name == "faults") return DescribeFaults(*targets.server);
    *targets.server = ServerFaults{};
    if (targets.clear_model) targets.clear_model();
    return "ok";
  }
  if (name == "refuse") {
    int count = 0;
    int code = 0;
    // A code of 0 is rejected, so "refuse 2 0" is an error, while a count of 0 is accepted.
    if (words.size() != 3 || !ParseNumber(words[1], kMaxCount, &count) || !ParseNumber(words[2], 255, &code) ||
        code == 0) {
      return "error: refuse needs a count and a status code from 1 to 255";
    }
    if (targets.set_refusal) targets.set_refusal(count, code);
    return "ok";
  }
  // Checking the name before the word count makes "foo 1" report an unknown fault rather than a
  // wrong number of values.
  const bool known = name == "busy" || name == "paper-out" ||
                     std::any_of(std::begin(kSwitches), std::end(kSwitches), [&](auto &s) { return s.name == name; }) ||
                     std::any_of(std::begin(kNumbers), std::end(kNumbers), [&](auto &n) { return n.name == name; });
  if (!known) return "error: unknown fault " + std::string(name);
  if (words.size() != 2) return "error: " + std::string(name) + " needs one value";
  const std::string_view value = words[1];

  if (name == "busy") {
    int count = 0;
    if (!ParseNumber(value, kMaxCount, &count)) return "error: busy needs a count";
    if (targets.set_busy) targets.set_busy(count);
    return "ok";
  }
  if (name == "paper-out") {
    bool on = false;
    if (!ParseSwitch(value, &on)) return "error: paper-out needs on or off";
    if (targets.set_paper_out) targets.set_paper_out(on);
    return "ok";
  }
  for (const auto &s : kSwitches) {
    if (name != s.name) continue;
    // ParseSwitch and ParseNumber write only on success, so a bad value leaves the field as it
    // was.
    if (!ParseSwitch(value, &(targets.server->*s.field))) return "error: " + std::string(name) + " needs on or off";
    return "ok";
  }
  for (const auto &n : kNumbers) {
    if (name != n.name) continue;
    if (!ParseNumber(value, n.limit, &(targets.server->*n.field))) {
      return "error: " + std::string(name) + " needs a number from 0 to " + std::to_string(n.limit);
    }
    return "ok";
  }
  return "error: unknown fault " + std::string(name);
}

std::string DescribeFaults(const ServerFaults &faults) {
  std::ostringstream out;
  for (const auto &s : kSwitches) out << s.name << ' ' << (faults.*s.field ? "on" : "off") << "; ";
  for (const auto &n : kNumbers) out << n.name << ' ' << faults.*n.field << "; ";
  std::string text = out.str();
  // Drops the final "; "; both tables have entries, so there are always two characters to cut.
  text.resize(text.size() - 2);
  return text;
}

std::string ControlHelp() {
  return "Control lines (--control socket, one per line; the device answers \"ok\" or \"error: ...\"):\n"
         "  busy N                 answer status 14 to the next N commands\n"
         "  refuse N CODE          answer status CODE to the next N commands without running them\n"
         "  paper-out on|off       printing commands answer status 25\n"
         "  refuse-enquiry on|off  answer ENQ with CAN\n"
         "  ignore-enq on|off      stay silent on ENQ\n"
         "  no-ack on|off          neither acknowledge nor run command frames\n"
         "  corrupt-every N        send every Nth reply frame with wrong checksum digits\n"
         "  pause-in-frame MS      pause MS milliseconds in the middle of every reply frame\n"
         "  drop-every N           lose every Nth datagram the device sends\n"
         "  nak-every N            answer every Nth new REQ with NAK\n"
         "  rst-every N            answer every Nth new REQ with RST\n"
         "  latency MS             wait MS milliseconds before every reply\n"
         "  clear                  drop every fault (SIGUSR1 does the same)\n"
         "  faults                 list the current settings\n";
}

}  // namespace korvane::emu
