// Runs the korvane tool as a child process and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace korvane::testing {

struct CliRun {
  int exit_code = -1;
  std::string out, err;
};

// The tool with these arguments; killed (exit_code -1) when it takes longer than timeout_ms.
CliRun RunCli(const std::vector<std::string> &arguments, int timeout_ms = 20000);

}  // namespace korvane::testing
