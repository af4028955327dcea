#include "signing/recovery.h"

#include <algorithm>
#include <string>
#include <vector>

#include "link/counted_text.h"
#include "link/device_call.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/file_signing.h"
#include "signing/z_closure.h"

namespace korvane::signing {
namespace {

bool IsDocumentFile(const std::string &name) {
  return name.size() >= kDocumentSuffix.size() &&
         name.compare(name.size() - kDocumentSuffix.size(), kDocumentSuffix.size(), kDocumentSuffix) == 0;
}

// The device numbers the day's signatures again as they come in, and a signature file's name
// follows that number: documents go back in the order they were first signed. Within one Z
// folder the names differ only in date and daily count, fixed-width fields that grow longer
// only past 9999 documents, so shorter names first, then by their characters.
bool SignedEarlier(const std::string &a, const std::string &b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

ResultCode Recover(const std::string &root) {
  long last_z = 0;
  if (const ResultCode code = AskLastClosedZ(&last_z); code != result::kSuccess) return code;
  const std::string folder = ZFolderPath(root, last_z + 1);
  std::vector<std::string> names = platform::FindFiles(folder, "*.txt");
  if (names.empty()) return kNothingToRecover;

  std::erase_if(names, [](const std::string &name) { return !IsDocumentFile(name); });
  std::sort(names.begin(), names.end(), SignedEarlier);
  // Recovery mode never writes into the line, but it must exist.
  link::CountedText scratch;
  ResultCode last = result::kSuccess;
  for (const std::string &name : names) {
    const std::string path = folder + name;
    // Port 0: the port this call opened, or the current one.
    last = AutoSendSignatureFile(0, path.c_str(), folder.c_str(), 0, scratch.out(), 1);
  }
  return last;
}

}  // namespace

ResultCode AutoSignerRecover(int16_t port, const char *root) {
  if (!root) return result::kBadArgument;
  const link::DeviceCall call(port);
  if (call.opened() != result::kSuccess) return call.opened();
  return Recover(WithFolderSeparator(root));
}

}  // namespace korvane::signing
