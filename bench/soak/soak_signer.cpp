// The soak's point-of-sale program: signs documents first..first+count-1 through the automatic
// flow, as a till does, until it is done or killed. Document n is the same bytes in every run of
// the same seed. One line per step on stdout, flushed, for the soak to count:
//   attempt <n> <bytes>
//   filed <n> <code> <signature line>      (code 0, or 1005: signed, kept under a safe name)
//   failed <n> <step> <code>
// Only include/korvane.h: it is a caller like any other.
#include <korvane.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Blocks of 300 bytes: once a document holds control or non-ASCII bytes its blocks go base64,
// and 300 bytes base64-encoded still fit a command on both links.
constexpr std::size_t kBlock = 300;

// 1 byte to 64 KiB, most of them short as receipts are: the length is log-uniform.
// Plain text, Greek in Windows-1253 and bytes 1..255 of every kind, mixed per document.
std::string Document(std::uint64_t seed, long n) {
  std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(n));
  const double exponent = std::uniform_real_distribution<double>(0.0, 16.0)(random);
  const std::size_t size = std::max<std::size_t>(1, static_cast<std::size_t>(std::exp2(exponent)));
  const int kind = static_cast<int>(random() % 3);
  std::string text;
  text.reserve(size);
  static const char kGreek[] = "\xC1\xC2\xC3\xC4\xC5\xE1\xE2\xE3\xE4\xE5 \xD3\xD5\xCD\xCF\xCB\xCF 12,50\r\n";
  while (text.size() < size) {
    switch (kind) {
      case 0: text += "ITEM " + std::to_string(random() % 1000) + " 1.00\r\n"; break;
      case 1: text += kGreek; break;
      default: text += static_cast<char>(1 + random() % 255); break;
    }
  }
  text.resize(size);
  return text;
}

std::string Line(BSTR line) { return line ? std::string(line, SysStringByteLen(line)) : std::string(); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7 || (std::strcmp(argv[1], "--device") != 0 && std::strcmp(argv[1], "--net") != 0)) {
    std::fprintf(stderr, "usage: soak_signer --device PATH|--net ADDRESS ROOT SEED FIRST COUNT\n");
    return 2;
  }
  const bool network = std::strcmp(argv[1], "--net") == 0;
  const std::string root = argv[3];
  const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  const long first = std::atol(argv[5]), count = std::atol(argv[6]);
  int16_t port = 1;
  if (network) {
    ConnType(1, argv[2]);
    port = 0;
    if (VOpenSerial(0) != 1) {
      std::fprintf(stderr, "soak_signer: the network link did not open\n");
      return 1;
    }
  } else {
    KorvaneSetPortPath(1, argv[2]);
  }

  for (long n = first; n < first + count; ++n) {
    const std::string document = Document(seed, n);
    std::printf("attempt %ld %zu\n", n, document.size());
    std::fflush(stdout);
    if (const uint16_t code = AutoStartSignatureBlock(port, root.c_str(), 0); code != 0) {
      std::printf("failed %ld start %u\n", n, code);
      std::fflush(stdout);
      continue;
    }
    bool sent = true;
    for (std::size_t at = 0; at < document.size() && sent; at += kBlock) {
      const std::string block = document.substr(at, kBlock);
      if (const uint16_t code = AutoSendBlock(0, block.c_str(), 0, 0); code != 0) {
        std::printf("failed %ld block %u\n", n, code);
        std::fflush(stdout);
        sent = false;
      }
    }
    if (!sent) continue;
    BSTR line = SysAllocStringByteLen("", 0);
    const uint16_t code = AutoEndSignatureBlock(0, &line, 0);
    if (code == 0 || code == 1005) {
      std::printf("filed %ld %u %s\n", n, code, Line(line).c_str());
    } else {
      std::printf("failed %ld end %u\n", n, code);
    }
    std::fflush(stdout);
    SysFreeString(line);
  }
  if (network) VCloseSerial(0);
  return 0;
}
