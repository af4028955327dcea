// The one spine every korvane subcommand runs through: its settings, the link it opens on
// first use, what it found (Outcome), and one printer for a person or for a script.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link_session.h"
#include "output.h"

namespace korvane::cli {

struct Settings {
  LinkChoice link;
  bool greek = false;
  bool json = false;
};

// The link, opened when a subcommand first needs it (show-status and archive never do).
class Runner {
 public:
  explicit Runner(const Settings &settings) : settings_(settings) {}
  LinkSession &link() {
    if (!session_) session_ = std::make_unique<LinkSession>(settings_.link);
    return *session_;
  }
  int16_t port() { return link().port(); }
  bool network() const { return session_ ? session_->network() : !settings_.link.net.empty(); }
  const Settings &settings() const { return settings_; }

 private:
  const Settings &settings_;
  std::unique_ptr<LinkSession> session_;
};

// What one subcommand found. It failed when the library's result is not 0, or when the tool
// itself found the work undone (failed with code 0 and an error of its own).
struct Outcome {
  uint16_t code = 0;
  Object fields = {};
  bool failed = false;
  std::string error = {};               // UTF-8; replaces the code's own text when set
  std::string action = {};              // UTF-8; what the user can do about it
  std::vector<std::string> notes = {};  // lines for a person, printed to stderr
  std::string human = {};               // when set, printed for a person instead of the fields
  bool printed = false;                 // a person's output already went out as it came
};

// The library's result as an outcome: a success with these fields, or a failure carrying them.
Outcome Result(uint16_t code, Object fields = {});
// A failure the tool found on its own, or one whose text it tells better than the code's.
Outcome Failure(uint16_t code, std::string error = {}, std::string action = {});

// Message boxes the library shows while one exists are kept for the outcome (under "messages")
// instead of going to stderr.
class BoxCapture {
 public:
  struct Box {
    std::string text, caption;  // Windows-1253, as the library showed them
  };
  BoxCapture();
  ~BoxCapture();
  BoxCapture(const BoxCapture &) = delete;
  BoxCapture &operator=(const BoxCapture &) = delete;
  static const std::vector<Box> &boxes();
};

// Prints the outcome of `command` and returns the tool's exit code (0 done, 1 failed).
int Print(const std::string &command, Outcome outcome, const Settings &settings, bool network);

// A usage error: a clear line on stderr (or one JSON document with --json); exit code 2.
int UsageError(const std::string &command, const std::string &message, bool json);

using Job = std::function<Outcome(Runner &)>;
// Gives a subcommand its work; serial_only refuses --net before anything is sent.
using Register = std::function<void(CLI::App *command, Job job, bool serial_only)>;

}  // namespace korvane::cli
