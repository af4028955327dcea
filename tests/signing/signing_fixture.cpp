/*
 * Provides the signing suites' shared plumbing. The library's message boxes are redirected into
 * one process-wide vector, files are read and written as raw bytes, and a pseudo-terminal peer
 * plays a device that answers each command with a frame. FileSizeLimit lowers RLIMIT_FSIZE and
 * ignores SIGXFSZ for its lifetime, so an oversized write fails instead of killing the process,
 * and it puts both back when destroyed.
 */
#include "signing_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvane::testing {

// The vector is static because the handler lambda captures nothing; each call clears it, and a
// null text or caption is stored as an empty string.
std::vector<ShownBox> &CatchMessageBoxes() {
  static std::vector<ShownBox> boxes;
  boxes.clear();
  KorvaneSetMessageBoxHandler([](const char *text, const char *caption, unsigned) {
    boxes.push_back({text ? text : "", caption ? caption : ""});
    return 1;
  });
  return boxes;
}

// A missing file reads as an empty string, just like an empty file.
std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::string &folder) {
  std::vector<std::string> names;
  // The error_code form of the iterator does not throw, so a missing folder gives an empty list.
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Serving stops once AcceptCommand yields nothing. The counter drops only on commands equal to
// until: with until "Q/" and times 2, the loop breaks after answering the second "Q/".
int PlayDevice(PtyPeer &peer, const DeviceAnswer &answer, const std::string &until, int idle_ms, int times) {
  int served = 0;
  while (auto command = peer.AcceptCommand(idle_ms)) {
    peer.SendFrame(answer(*command));
    peer.ReadByte(idle_ms);  // the host's ACK
    ++served;
    if (!until.empty() && *command == until && --times == 0) break;
  }
  return served;
}

std::string CloseReply(std::string_view fields) { return Reply(0, fields); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // saved_ keeps both limits for the destructor, while only the soft limit is lowered here.
  previous_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved_;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, previous_);
}

// The base SetUp runs first, and the two timing values are changed after it.
void SigningWireTest::SetUp() {
  LibraryTest::SetUp();
  MutableTiming().signing_wait_ms = 2000;
  // One pass per exchange, so that a busy answer reaches the signing flow's own wait at once.
  MutableTiming().busy_pass_limit = 1;
}

}  // namespace korvane::testing
