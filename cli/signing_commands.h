// The signing and archive subcommands of korvane: sign, sign-file, last-signature, cancel, z,
// check-z, z-report, recover, archive.
#pragma once

#include <CLI/CLI.hpp>

#include "command.h"

namespace korvane::cli {

void AddSigningCommands(CLI::App &app, const Register &on);

}  // namespace korvane::cli
