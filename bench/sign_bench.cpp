// Two figures of signing:
//  1. a 256 KiB file signed through the virtual device paced at 115200 baud in both directions
//     (it takes the host's bytes only as fast as a real line carries them), against the line
//     time of every byte the exchanges put on the line (frames, handshakes and base64 included,
//     10 bits a byte): what the work takes over what the line itself needs (bound 1.3);
//  2. documents signed and filed per second through the automatic flow over SDNP on loopback.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "fixtures/emulator_process.h"
#include "korvane.h"
#include "link/backend.h"
#include "protocol/base64.h"
#include "testing/library_reset.h"

using korvane::testing::EmulatorProcess;
using korvane::testing::TempFolder;
using korvane::bench::Clock;
using korvane::bench::CpuSeconds;
using korvane::bench::Seconds;

namespace {

constexpr double kBaud = 115200;
constexpr double kBitsPerByte = 10;
// Around each command: CAN CAN CAN ENQ, STX, two checksum digits, ETX, and the host's final ACK.
constexpr std::size_t kHostFrameBytes = 8;
// Around each reply: ACK to the enquiry, ACK to the frame, STX, two checksum digits, ETX.
constexpr std::size_t kDeviceFrameBytes = 6;
constexpr std::size_t kStatusReplyBytes = 9;  // "00/00/00/"

class Buffer {
 public:
  Buffer() : text_(nullptr) {}
  ~Buffer() { SysFreeString(text_); }
  BSTR *out() { return &text_; }
  std::string str() const { return text_ ? std::string(text_, SysStringByteLen(text_)) : std::string(); }

 private:
  BSTR text_;
};

void SignLargeFile() {
  korvane::testing::ResetLibraryState();  // the protocol's own time-outs
  TempFolder folder;
  // No state file: the device would write its whole state, the open block's data included,
  // to the disk after every block, and the figure would be the device's, not the library's.
  EmulatorProcess device(KORVANE_EMU, {"--baud", "115200", "--fixed-clock", "2009-04-07 10:11:12", "--state", ""});
  if (!device.running()) {
    std::printf("256 KiB file: the virtual device did not start\n");
    return;
  }
  KorvaneSetPortPath(1, device.line_path().c_str());
  VOpenSerial(1);

  // Receipt-like text: every block holds line ends, so every block goes out base64-encoded.
  std::string bytes;
  for (int n = 0; bytes.size() < (256u << 10); ++n) bytes += "ITEM " + std::to_string(n) + "  1 x 2,50  A\r\n";
  bytes.resize(256u << 10);
  const std::string path = folder.path() + "/large.txt";
  if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  Buffer line;
  const auto t0 = Clock::now();
  const uint16_t code = AutoSendSignatureFile(0, path.c_str(), (folder.path() + "/out/").c_str(), 0, line.out(), 0);
  const double wall = Seconds(Clock::now() - t0);
  VCloseSerial(1);

  // The commands this sent: the open, each block, the close; and the device's replies.
  std::size_t host = 0, from_device = 0;
  auto exchange = [&](std::size_t command, std::size_t reply) {
    host += command + kHostFrameBytes;
    from_device += reply + kDeviceFrameBytes;
  };
  exchange(std::string("{/0/").size(), kStatusReplyBytes);
  const std::size_t block = korvane::link::SerialBackend().document_block;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::size_t n = std::min(block, bytes.size() - at);
    exchange(2 + korvane::protocol::Base64Encode(std::string_view(bytes).substr(at, n)).size() + 1, kStatusReplyBytes);
  }
  // The close reply: the status fields and the seven words, each closed by "/".
  exchange(2, kStatusReplyBytes + std::string("1/1/070409/101112/").size() + 40 + 1 + 11 + 2);

  const double line_time = static_cast<double>(host + from_device) * kBitsPerByte / kBaud;
  const double ratio = wall / line_time;
  std::printf("256 KiB file at 115200 baud both ways: result %u in %.2f s; %zu bytes to the device, %zu back; line "
              "time %.2f s; measured / line time %.3f (bound 1.3) %s\n",
              code, wall, host, from_device, line_time, ratio, code == 0 && ratio <= 1.3 ? "ok" : "OVER");
}

void DocumentsPerSecond(int documents) {
  korvane::testing::ResetLibraryState();
  TempFolder root;
  const char *address = "127.0.70.250";
  EmulatorProcess device(KORVANE_EMU, {"--no-serial", "--udp", address, "--state", ""});
  if (!device.running()) {
    std::printf("documents over SDNP: the virtual device did not start\n");
    return;
  }
  ConnType(1, address);
  VOpenSerial(0);
  int failures = 0;
  const auto t0 = Clock::now();
  for (int n = 0; n < documents; ++n) {
    Buffer line;
    const std::string text = "RECEIPT " + std::to_string(n) + "\r\nITEM 1 x 2,50 A\r\nTOTAL 2,50\r\n";
    failures += AutoStartSignatureBlock(0, root.path().c_str(), 0) != 0;
    failures += AutoSendBlock(0, text.c_str(), 0, 0) != 0;
    failures += AutoEndSignatureBlock(0, line.out(), 0) != 0;
  }
  const double wall = Seconds(Clock::now() - t0);
  VCloseSerial(0);
  std::printf("documents over SDNP on loopback: %d signed and filed (each flushed to disk) in %.2f s, "
              "%.0f per second%s\n",
              documents, wall, documents / wall, failures ? " (some calls failed)" : "");
}

}  // namespace

int main() {
  SignLargeFile();
  DocumentsPerSecond(300);
  return 0;
}
