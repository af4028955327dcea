// korvane archive --check: what can be told about an archive without the device's key.
#pragma once

#include <string>

#include "command.h"

namespace korvane::cli {

// One finding per line (and under "findings"): documents without a signature line, lines
// without their document, daily numbers of a closure missing or filed twice, documents kept
// unfiled or under a safe name, a document whose close was in doubt, and closed days without
// their Z file. Fails (exit 1) when there is any.
Outcome CheckArchive(const std::string &root);

}  // namespace korvane::cli
