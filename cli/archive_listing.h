// The archive on disk as the tool sees it: folder names, the archive's order of names, and
// the listing of `korvane archive` (no device needed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace korvane::cli {

// Folders given without a trailing "/" get one, as the library does.
std::string WithSlash(std::string folder);
bool EndsWith(std::string_view text, std::string_view end);
std::string ReadFile(const std::string &path);
// The regular files of a folder ("" is the current one), by name.
std::vector<std::string> Names(const std::string &folder);
// The archive's own order: names of one folder differ in date and daily count, fixed-width
// fields that only grow longer past 9999.
void SortAsSigned(std::vector<std::string> &names);

// An archive root (its Z folders) or a single folder of documents, with their signature lines.
Outcome Archive(const std::string &root);

}  // namespace korvane::cli
