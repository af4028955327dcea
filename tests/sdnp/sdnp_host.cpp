// A program of its own on the network link, for the tests that need more than one process:
//   sdnp_host ADDRESS status
//     opens the link and asks the device's status once; exits 0 when it answered.
//   sdnp_host ADDRESS sign ROOT FIRST COUNT LOCK SERIAL
//     signs documents FIRST .. FIRST + COUNT - 1 into ROOT, printing "filed <n> <line>" for each.
//     Each document's block is signed holding LOCK (the device has one block for all its hosts);
//     before each, while the other host may be signing, it reads the device's identity three
//     times and expects SERIAL. Exits 0 when everything was filed and read as expected.
#include <fcntl.h>
#include <korvane.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../signing_z/sign_loop_document.h"

namespace {

int Failed(const char *step, long n, unsigned code) {
  std::fprintf(stderr, "sdnp_host: document %ld: %s failed with %u\n", n, step, code);
  return 1;
}

int Status() {
  int16_t status = -1;
  const uint16_t code = GetDeviceStatus(0, &status);
  std::printf("status %u\n", code);
  return code == 0 ? 0 : 1;
}

int Sign(const char *root, long first, long count, const char *lock_path, const std::string &serial) {
  const int lock = ::open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return Failed("lock", first, 0);
  for (long n = first; n < first + count; ++n) {
    for (int i = 0; i < 3; ++i) {
      BSTR id = SysAllocStringByteLen("", 0);
      const uint16_t code = GetDeviceID(0, &id);
      const std::string text(id, SysStringByteLen(id));
      SysFreeString(id);
      if (code != 0) return Failed("identity", n, code);
      if (text.rfind(serial, 0) != 0) {
        std::fprintf(stderr, "sdnp_host: document %ld: identity read as [%s]\n", n, text.c_str());
        return 1;
      }
    }
    if (::flock(lock, LOCK_EX) != 0) return Failed("lock", n, 0);
    if (const uint16_t code = AutoStartSignatureBlock(0, root, 0); code != 0) return Failed("start", n, code);
    for (const std::string &block : korvane::testing::DocumentBlocks(n))
      if (const uint16_t code = AutoSendBlock(0, block.c_str(), 0, 0); code != 0) return Failed("block", n, code);
    BSTR line = SysAllocStringByteLen("", 0);
    if (const uint16_t code = AutoEndSignatureBlock(0, &line, 0); code != 0) return Failed("end", n, code);
    ::flock(lock, LOCK_UN);
    std::printf("filed %ld %.*s\n", n, static_cast<int>(SysStringByteLen(line)), line);
    std::fflush(stdout);
    SysFreeString(line);
  }
  ::close(lock);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[2], "status") == 0) {
    ConnType(1, argv[1]);
    VOpenSerial(0);
    return Status();
  }
  if (argc == 8 && std::strcmp(argv[2], "sign") == 0) {
    ConnType(1, argv[1]);
    VOpenSerial(0);
    return Sign(argv[3], std::atol(argv[4]), std::atol(argv[5]), argv[6], argv[7]);
  }
  std::fprintf(stderr, "usage: sdnp_host ADDRESS status | sdnp_host ADDRESS sign ROOT FIRST COUNT LOCK SERIAL\n");
  return 2;
}
