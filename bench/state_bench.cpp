// What the virtual device's memory costs: 64 KiB documents signed over SDNP on loopback with
// the device keeping its state on disk, against the same device keeping nothing (the simplest
// way to do the same signing), in the same run. The ratio is the share of the time the
// signing keeps when every change is made durable before the device answers.
//
//   state_bench [KORVANE_EMU]   another korvane-emu binary, e.g. an older build, to compare
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "fixtures/emulator_process.h"
#include "korvane.h"
#include "testing/library_reset.h"

using korvane::bench::Clock;
using korvane::bench::Seconds;
using korvane::testing::EmulatorProcess;
using korvane::testing::TempFolder;

namespace {

constexpr int kDocuments = 8;
constexpr std::size_t kDocumentBytes = 64 * 1024;
constexpr std::size_t kBlock = 300;  // base64 of it still fits a datagram

// Documents per second, or 0 when a call failed.
double Sign(const std::string &emulator, const char *address, bool keep_state) {
  korvane::testing::ResetLibraryState();
  TempFolder root;
  std::vector<std::string> arguments{"--no-serial", "--udp", address};
  if (!keep_state) arguments.insert(arguments.end(), {"--state", ""});
  EmulatorProcess device(emulator, arguments);
  if (!device.running()) return 0;
  ConnType(1, address);
  VOpenSerial(0);
  // Receipt text with line ends: every block goes base64, as most real receipts do.
  std::string document;
  for (int n = 0; document.size() < kDocumentBytes; ++n) document += "ITEM " + std::to_string(n) + " 2,50\r\n";
  document.resize(kDocumentBytes);
  bool failed = false;
  const auto t0 = Clock::now();
  for (int n = 0; n < kDocuments && !failed; ++n) {
    failed |= AutoStartSignatureBlock(0, root.path().c_str(), 0) != 0;
    for (std::size_t at = 0; at < document.size() && !failed; at += kBlock)
      failed |= AutoSendBlock(0, document.substr(at, kBlock).c_str(), 0, 0) != 0;
    BSTR line = SysAllocStringByteLen("", 0);
    failed |= AutoEndSignatureBlock(0, &line, 0) != 0;
    SysFreeString(line);
  }
  const double wall = Seconds(Clock::now() - t0);
  VCloseSerial(0);
  return failed ? 0 : kDocuments / wall;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string emulator = argc > 1 ? argv[1] : KORVANE_EMU;
  const double kept = Sign(emulator, "127.0.70.248", true);
  const double none = Sign(emulator, "127.0.70.249", false);
  std::printf("64 KiB documents over SDNP (%d, blocks of %zu bytes): device keeping its state %.2f per second, "
              "keeping nothing %.2f per second; kept / nothing %.3f\n",
              kDocuments, kBlock, kept, none, none > 0 ? kept / none : 0.0);
  return kept > 0 && none > 0 ? 0 : 1;
}
