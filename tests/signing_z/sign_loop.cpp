// Signs documents one after another until it is killed, and says on stdout which it filed:
// "filed <n> <signature line>". Document n is Document(n) of the kill test, sent in blocks.
#include <korvane.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sign_loop_document.h"

static int Failed(const char *step, long n, unsigned code) {
  std::fprintf(stderr, "sign_loop: document %ld: %s failed with %u\n", n, step, code);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sign_loop DEVICE ROOT FIRST\n");
    return 2;
  }
  KorvaneSetPortPath(1, argv[1]);
  const std::string root = argv[2];
  for (long n = std::atol(argv[3]);; ++n) {
    if (const uint16_t code = AutoStartSignatureBlock(1, root.c_str(), 0); code != 0) return Failed("start", n, code);
    for (const std::string &block : korvane::testing::DocumentBlocks(n))
      if (const uint16_t code = AutoSendBlock(0, block.c_str(), 0, 0); code != 0) return Failed("block", n, code);
    BSTR line = SysAllocStringByteLen("", 0);
    if (const uint16_t code = AutoEndSignatureBlock(0, &line, 0); code != 0) return Failed("end", n, code);
    std::printf("filed %ld %.*s\n", n, static_cast<int>(SysStringByteLen(line)), line);
    std::fflush(stdout);
    SysFreeString(line);
  }
}
