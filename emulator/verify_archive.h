// Checks an archive a host kept against the virtual device's own key: every
// document against each signature line filed for it, every Z file against the
// signatures of its day. Written apart from the library's archive code, so a
// fault there cannot hide itself here.
#pragma once

#include <cstdio>
#include <string>

namespace korvane::emu {

struct ArchiveVerdict {
  int documents = 0;     // document files with a signature file
  int lines = 0;         // signature lines checked
  int closures = 0;      // Z files checked
  int reports = 0;       // report files: not signature lines, not checked
  int mismatches = 0;    // lines printed
  bool unreadable = false;
};

// Walks `root`, writes one line per mismatch to `out` (paths relative to root)
// and a summary last.
ArchiveVerdict VerifyArchive(const std::string &root, const std::string &key, std::FILE *out);

}  // namespace korvane::emu
