// GetDeviceStatus against korvane-emu: the serial line on its pseudo-terminal,
// and SDNP on a loopback address of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/emulator_process.h"
#include "fixtures/library_fixture.h"

namespace korvane::testing {
namespace {

// A loopback address no other suite uses, so suites can run side by side.
constexpr const char *kDeviceAddress = "127.0.0.42";

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryState();
    UseShortTimeouts();
    // The virtual device answers at once, but it is another process: give it
    // the line's real patience for a reply to start.
    MutableTiming().reply_start_ms = 1000;
    MutableTiming().command_ack_ms = 1000;
    MutableTiming().enquiry_answer_ms = 500;
  }
  void TearDown() override { ResetLibraryState(); }

  std::unique_ptr<EmulatorProcess> Start(std::vector<std::string> arguments) {
    auto device = std::make_unique<EmulatorProcess>(KORVANE_EMU, std::move(arguments));
    EXPECT_TRUE(device->running()) << device->ErrorOutput();
    KorvaneSetPortPath(1, device->line_path().c_str());
    return device;
  }
};

TEST_F(EmulatorTest, StatusOverTheSerialLine) {
  auto device = Start({});
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(1, &status), 0);
  EXPECT_TRUE(status == 0 || status == 38);
  ASSERT_EQ(VOpenSerial(1), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  VCloseSerial(1);
}

TEST_F(EmulatorTest, SerialFaultsGiveTheirLinkCodesOrAreRecovered) {
  struct Case {
    std::vector<std::string> faults;
    uint16_t expected;
  } cases[] = {
      {{"--busy", "3"}, 0},             // waited for
      {{"--corrupt-every", "2"}, 0},    // NAK, then the good repetition
      {{"--refuse-enquiry"}, 100},
      {{"--ignore-enq"}, 259},
      {{"--no-ack"}, 258},
  };
  for (const auto &c : cases) {
    auto device = Start(c.faults);
    int16_t status = 0;
    EXPECT_EQ(GetDeviceStatus(1, &status), c.expected) << c.faults[0];
  }
}

TEST_F(EmulatorTest, StatusOverSdnp) {
  auto device = Start({"--udp", kDeviceAddress});
  MutableTiming().sdnp_request_ms = 500;
  ConnType(1, kDeviceAddress);
  ASSERT_EQ(VOpenSerial(0), 1);
  int16_t status = -1;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  VCloseSerial(0);
}

TEST_F(EmulatorTest, SdnpRecoversFromLostAndRefusedDatagrams) {
  for (const char *fault : {"--drop-every", "--nak-every", "--rst-every"}) {
    auto device = Start({"--udp", kDeviceAddress, fault, "2"});
    MutableTiming().sdnp_request_ms = 300;
    ConnType(1, kDeviceAddress);
    ASSERT_EQ(VOpenSerial(0), 1);
    int16_t status = -1;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetDeviceStatus(0, &status), 0) << fault;
    VCloseSerial(0);
  }
}

}  // namespace
}  // namespace korvane::testing
