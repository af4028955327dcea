/*
 * Walks an archive tree once, collecting the numbers of its Z folders and every regular file, then
 * sorts the files by path and sorts each into a kind by the end of its name. From that it finds
 * documents without signature lines, signature files without documents, files kept under safe or
 * moved-aside names, and closes in doubt. Documents whose names end in eight digits are tallied
 * per closure and daily number so gaps and repeats show, and each closure below the newest Z
 * folder is checked for its Z file. The findings become one Outcome: a success with an empty list,
 * or a failure with code 0 listing each.
 */
#include "archive_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "archive_listing.h"

namespace korvane::cli {

namespace fs = std::filesystem;

namespace {

// An empty view is not all digits, so callers need no separate check for an empty field.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The closure and daily number a document's name ends with ("...<zzzz><dddd>").
bool ZAndDaily(std::string_view stem, int *z, int *daily) {
  // The last eight characters must all be digits; e.g. a stem ending "00120042" gives closure 12
  // and daily 42, as stoi drops the leading zeros. A shorter stem or a non-digit returns false and
  // leaves z and daily untouched.
  if (stem.size() < 8 || !AllDigits(stem.substr(stem.size() - 8))) return false;
  *z = std::stoi(std::string(stem.substr(stem.size() - 8, 4)));
  *daily = std::stoi(std::string(stem.substr(stem.size() - 4)));
  return true;
}

// The signature lines of a signature file, the header a re-created file starts with left out.
std::vector<std::string> Lines(const std::string &bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits on CRLF; running while at <= size keeps a last line with no CRLF, and at = end + 2 then
  // moves past the end to stop. Only the first line may be the "***" header, and empty lines are
  // dropped, so a file of bare CRLFs yields no lines.
  for (bool first = true; at <= bytes.size(); first = false) {
    const std::size_t end = std::min(bytes.find("\r\n", at), bytes.size());
    std::string line = bytes.substr(at, end - at);
    if (!(first && line.rfind("***", 0) == 0) && !line.empty()) lines.push_back(std::move(line));
    at = end + 2;
  }
  return lines;
}

// A report's last line ("<signature> <YYMMDDHHMM> <zzzz>") rather than a document's.
bool IsReportLine(const std::string &line) {
  std::istringstream words(line);
  std::string signature, moment, z, more;
  words >> signature >> moment >> z;
  // Exactly three words: a fourth makes it false. The second must be ten digits and the third
  // four, e.g. "S 2401311530 0012" counts as a report line.
  return !(words >> more) && moment.size() == 10 && AllDigits(moment) && z.size() == 4 && AllDigits(z);
}

// Joins with ", ", e.g. {3, 4} gives "3, 4"; an empty list gives "".
std::string Numbers(const std::vector<int> &numbers) {
  std::string text;
  for (int n : numbers) {
    if (!text.empty()) text += ", ";
    text += std::to_string(n);
  }
  return text;
}

}  // namespace

Outcome CheckArchive(const std::string &root_arg) {
  const std::string root = WithSlash(root_arg.empty() ? "." : root_arg);
  std::error_code error;
  // Code 1001 when the root is missing or not a folder; passing error keeps is_directory from
  // throwing.
  if (!fs::is_directory(root, error)) return Failure(1001, "no such folder: " + root_arg);

  std::vector<std::string> findings;
  std::map<int, std::map<int, int>> dailies;  // closure -> daily number -> documents
  std::set<int> z_folders, z_files;
  std::vector<fs::path> files;
  // The walk stops at its first error, which is reported as failure 1007, so findings never rest
  // on part of the tree.
  fs::recursive_directory_iterator walk(root, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const std::string name = walk->path().filename().string();
    // Only folders named "Z" and four digits count as closures, e.g. "Z0012" gives 12; other
    // folders are only walked into.
    if (walk->is_directory(error) && name.size() == 5 && name[0] == 'Z' && AllDigits(name.substr(1))) {
      z_folders.insert(std::stoi(name.substr(1)));
    } else if (walk->is_regular_file(error)) {
      files.push_back(walk->path());
    }
  }
  if (error) return Failure(1007, "the archive could not be read whole: " + error.message());
  // Sorting by path gives the findings the same order on every run.
  std::sort(files.begin(), files.end());

  for (const fs::path &path : files) {
    const std::string name = path.filename().string();
    const std::string shown = path.lexically_relative(root).string();
    const fs::path folder = path.parent_path();
    // A document needs its "_b.txt" in the same folder holding at least one line; an empty or
    // header-only signature file is reported like a missing one.
    if (EndsWith(name, "_a.txt")) {
      const std::string stem = name.substr(0, name.size() - 6);
      const fs::path signature = folder / (stem + "_b.txt");
      const std::vector<std::string> lines = fs::exists(signature, error) ? Lines(ReadFile(signature)) : std::vector<std::string>{};
      if (lines.empty()) {
        findings.push_back(shown + ": a document without its signature line");
      } else if (int z = 0, daily = 0; !IsReportLine(lines.front()) && ZAndDaily(stem, &z, &daily)) {
        ++dailies[z][daily];
      }
    } else if (EndsWith(name, "_b.txt")) {
      if (!fs::exists(folder / (name.substr(0, name.size() - 6) + "_a.txt"), error)) {
        findings.push_back(shown + ": a signature line without its document");
      }
    } else if (EndsWith(name, "_c.txt") || EndsWith(name, "_c.unfiled")) {
      // The stem drops "_c.txt" (6 characters) or "_c.unfiled" (10); its last four digits mark
      // that closure's Z file as present wherever in the tree it lies.
      const std::string stem = name.substr(0, name.size() - (EndsWith(name, "_c.txt") ? 6 : 10));
      if (stem.size() >= 4 && AllDigits(stem.substr(stem.size() - 4))) z_files.insert(std::stoi(stem.substr(stem.size() - 4)));
      if (EndsWith(name, ".unfiled")) findings.push_back(shown + ": a closure word kept under a safe name");
    } else if (EndsWith(name, "_a.unfiled")) {
      findings.push_back(shown + ": a signed document kept under a safe name (its line is beside it)");
    } else if (name.rfind("unfiled-", 0) == 0) {
      findings.push_back(shown + ": a document moved aside: check whether the device signed it");
    } else if (EndsWith(name, ".closing")) {
      findings.push_back(shown + ": a close was in doubt; the next start moves its document aside");
    }
  }

  // Each closure expects every number from 1 up to its highest filed one: e.g. filed 1, 2, 2, 5
  // gives missing 3, 4 and twice 2.
  for (const auto &[z, numbers] : dailies) {
    std::vector<int> missing, twice;
    int expected = 1;
    for (const auto &[daily, count] : numbers) {
      for (; expected < daily; ++expected) missing.push_back(expected);
      if (count > 1) twice.push_back(daily);
      expected = daily + 1;
    }
    char folder[16];
    std::snprintf(folder, sizeof folder, "Z%04d", z);
    if (!missing.empty()) findings.push_back(std::string(folder) + ": daily numbers " + Numbers(missing) + " not filed");
    if (!twice.empty()) findings.push_back(std::string(folder) + ": daily numbers " + Numbers(twice) + " filed twice");
  }
  // Every day before the newest folder's was closed; its Z file belongs somewhere in the archive.
  if (!z_folders.empty()) {
    // Checks each number from the lowest Z folder up to, not including, the highest, gaps between
    // folders too: Z0003 and Z0006 need Z files 3, 4 and 5.
    for (int z = *z_folders.begin(); z < *z_folders.rbegin(); ++z) {
      if (!z_files.count(z)) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "Z%04d", z);
        findings.push_back(std::string(folder) + ": closed, but its Z file is not in the archive");
      }
    }
  }

  std::vector<Value> listed;
  std::ostringstream human;
  for (const std::string &finding : findings) {
    listed.emplace_back(finding);
    human << finding << '\n';
  }
  if (findings.empty()) {
    Outcome o;
    o.fields = Object{{"root", root}, {"findings", std::vector<Value>{}}};
    o.human = root + ": nothing to report\n";
    return o;
  }
  // Code 0 with failed set makes Print exit 1 and show this text instead of a code's description.
  Outcome o = Failure(0, std::to_string(findings.size()) + " findings in " + root,
                      "Look at each; korvane-emu verify-archive checks signatures where the key is known");
  o.fields = Object{{"root", root}, {"findings", std::move(listed)}};
  return o;
}

}  // namespace korvane::cli
