/*
 * Runs each parameterized device test against a separate emulator process over either the serial
 * or the UDP link. SetUp resets the library and sets its waits. StartDevice builds the emulator's
 * command line, launches it and then points the library at it, so it must run before SignDocument
 * or Ask. StopDevice closes the library's handle before stopping the process, and the UDP port
 * picked on the first start is kept for restarts. WireTest only adds message box capture around
 * SigningWireTest.
 */
#include "z_fixture.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/device_call.h"
#include "testing/library_reset.h"

namespace korvane::testing {
namespace {

// The suite's own loopback address; every device takes a port of its own on it.
constexpr const char *kDeviceAddress = "127.0.71.1";

}  // namespace

// Any value other than kSerial gets the name "Sdnp".
std::string LinkName(const ::testing::TestParamInfo<Link> &info) {
  return info.param == Link::kSerial ? "Serial" : "Sdnp";
}

// Binding with port 0 lets the system pick a free port, which getsockname reads back. It returns 0
// if binding or the lookup fails. The socket is closed before returning, which leaves the port
// unbound for the emulator.
uint16_t FreeUdpPort(const std::string &address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  socklen_t length = sizeof where;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&where), &length) == 0)
    port = ntohs(where.sin_port);
  ::close(fd);
  return port;
}

void DeviceTest::SetUp() {
  ResetLibraryState();
  UseShortTimeouts();
  // These are set after UseShortTimeouts, so for these five fields they replace whatever it chose.
  link::LinkTiming &t = MutableTiming();
  // The virtual device answers at once, but it is another process on a loaded machine.
  t.reply_start_ms = 1000;
  t.command_ack_ms = 1000;
  t.enquiry_answer_ms = 500;
  t.sdnp_request_ms = 500;
  t.signing_wait_ms = 3000;
  boxes_ = &CatchMessageBoxes();
}

void DeviceTest::TearDown() {
  if (network()) VCloseSerial(0);
  ResetLibraryState();
  KorvaneSetMessageBoxHandler(nullptr);
  device_.reset();
}

void DeviceTest::StartDevice(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--serial-number", kSerial, "--state", folder_.path() + "/device.state"};
  // A test may start the device on another day.
  if (std::find(extra.begin(), extra.end(), "--fixed-clock") == extra.end())
    args.insert(args.end(), {"--fixed-clock", kMoment});
  if (network()) {
    // Chosen once per test, so a device started again after StopDevice listens on the same port.
    if (udp_port_ == 0) udp_port_ = FreeUdpPort(kDeviceAddress);
    args.insert(args.end(), {"--udp", kDeviceAddress, "--udp-port", std::to_string(udp_port_)});
  }
  // Extra options come last, after the serial, state, clock and UDP options.
  args.insert(args.end(), extra.begin(), extra.end());
  device_ = std::make_unique<EmulatorProcess>(KORVANE_EMU, args);
  // A failed ASSERT here returns from StartDevice only, since gtest's fatal assertions leave just
  // the current function.
  ASSERT_TRUE(device_->running()) << device_->ErrorOutput();
  if (network()) {
    // Over UDP the library gets the port before the address, and handle 0 must then open with
    // result 1. Over serial, port 1 is mapped to the emulator's line path.
    MutableTiming().sdnp_port = udp_port_;
    ConnType(1, kDeviceAddress);
    ASSERT_EQ(VOpenSerial(0), 1);
  } else {
    ConnType(0, "");
    KorvaneSetPortPath(1, device_->line_path().c_str());
  }
}

void DeviceTest::StopDevice() {
  // Closes only the handle of the link in use: 0 over the network, 1 over serial.
  if (network()) VCloseSerial(0);
  if (!network()) VCloseSerial(1);
  if (device_) device_->Stop(SIGTERM);
  device_.reset();
}

std::string DeviceTest::SignDocument(const std::string &root, const std::vector<std::string> &blocks) {
  EXPECT_EQ(AutoStartSignatureBlock(port(), root.c_str(), 0), 0);
  for (const std::string &block : blocks) EXPECT_EQ(AutoSendBlock(0, block.c_str(), 0, 0), 0);
  // The BSTR starts empty and AutoEndSignatureBlock fills it. Its byte length, not a terminator,
  // bounds the copied text.
  BSTR line = SysAllocStringByteLen("", 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, &line, 0), 0);
  std::string text(line, SysStringByteLen(line));
  SysFreeString(line);
  return text;
}

std::string DeviceTest::Ask(const std::string &command, uint16_t *code) {
  // The zeroed 1000-byte buffer is returned up to its first NUL. If the call cannot open, an empty
  // string comes back and code is left as it was.
  char reply[1000] = {};
  link::DeviceCall call(port());
  if (call.opened() != 0) return {};
  const uint16_t result = call.Exchange(command, reply, sizeof reply);
  if (code) *code = result;
  return reply;
}

void WireTest::SetUp() {
  SigningWireTest::SetUp();
  boxes_ = &CatchMessageBoxes();
}

void WireTest::TearDown() {
  SigningWireTest::TearDown();
  KorvaneSetMessageBoxHandler(nullptr);
}

}  // namespace korvane::testing
