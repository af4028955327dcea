// Helpers of the signing suites: message boxes caught, files read and written whole,
// and the virtual device's control socket.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/emulator_process.h"
#include "fixtures/library_fixture.h"

namespace korvane::testing {

struct ShownBox {
  std::string text;
  std::string caption;
};

// Every message box the library shows from now on, instead of stderr.
std::vector<ShownBox> &CatchMessageBoxes();

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, std::string_view bytes);
// Entry names of a folder, sorted; empty when it is missing.
std::vector<std::string> FolderEntries(const std::string &folder);


// Plays a device whose reply data is a function of the command: serves commands until it has
// answered `until` (when given) `times` times, or the host has been silent for idle_ms.
// Returns how many commands it served.
using DeviceAnswer = std::function<std::string(const std::string &command)>;
int PlayDevice(PtyPeer &peer, const DeviceAnswer &answer, const std::string &until = {}, int idle_ms = 1500,
               int times = 1);

// A close reply with the given fields: total, daily, DDMMYY, HHMMSS, signature, serial, Z.
std::string CloseReply(std::string_view fields = "42/5/070409/101112/SIG/KRV1/13/");

// Files grow no further than this process may write them, for the life of the object: what a
// full disk does to a write (it fails, with SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

// A scripted device on the pseudo-terminal of port 1, with the signing waits shortened too.
class SigningWireTest : public LibraryTest {
 protected:
  void SetUp() override;
};

}  // namespace korvane::testing
