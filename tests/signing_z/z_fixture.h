// The virtual device over either link, in a temporary folder, with the library's waits shortened.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/emulator_process.h"
#include "fixtures/library_fixture.h"
#include "signing/signing_fixture.h"

namespace korvane::testing {

enum class Link { kSerial, kNetwork };

std::string LinkName(const ::testing::TestParamInfo<Link> &info);

// Every device of these suites has this serial and a clock that stands still at this moment.
inline constexpr const char *kSerial = "KRV0007100";
inline constexpr const char *kMoment = "2004-01-05 09:07:03";
inline constexpr const char *kDeviceDate = "040105";  // YYMMDD
inline constexpr const char *kDeviceTime = "0907";    // HHMM

class DeviceTest : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool network() const { return GetParam() == Link::kNetwork; }
  // The port each export is given: the device's serial port, or 0 over the network.
  int16_t port() const { return network() ? 0 : 1; }

  // Starts korvane-emu with its state file in this test's folder; extra options follow.
  void StartDevice(std::vector<std::string> extra = {});
  // Stops it (its state is saved), so that it can be started again.
  void StopDevice();

  // Signs one document through the automatic flow into root; returns the signature line.
  std::string SignDocument(const std::string &root, const std::vector<std::string> &blocks);

  // One command and its reply text, over the chosen link.
  std::string Ask(const std::string &command, uint16_t *code = nullptr);

  TempFolder folder_;
  std::unique_ptr<EmulatorProcess> device_;
  std::vector<ShownBox> *boxes_ = nullptr;
  uint16_t udp_port_ = 0;
};

// A scripted device on port 1's pseudo-terminal, message boxes caught, a temporary folder.
class WireTest : public SigningWireTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Folder() const { return folder_.path() + "/"; }
  TempFolder folder_;
  std::vector<ShownBox> *boxes_ = nullptr;
};

// A UDP port on the address that nothing holds right now.
uint16_t FreeUdpPort(const std::string &address);

}  // namespace korvane::testing
