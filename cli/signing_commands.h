// The signing and archive subcommands of korvane: sign, sign-file, last-signature, cancel, z,
// check-z, z-report, recover, archive.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "link_session.h"

namespace korvane::cli {

// The tool's global options, filled while the command line is parsed.
struct SigningSettings {
  const LinkChoice &link;
  const bool &json;
  const bool &greek;
};

// Adds the subcommands to app. When one of them is chosen, *work receives its job: it talks
// to the device, prints its own output and returns the tool's exit code.
void AddSigningCommands(CLI::App &app, const SigningSettings &settings, std::function<int()> *work);

}  // namespace korvane::cli
