// A running korvane-emu with a fixed clock, a control socket and a state file
// in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "emu_host.h"

namespace korvane::emutest {

inline constexpr const char *kClock = "2024-05-10 10:00:00";

class EmuTest : public ::testing::Test {
 protected:
  // Starts the device with the common arguments and the extra ones.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--fixed-clock", kClock, "--control", control_path(), "--state", state_path()};
    args.insert(args.end(), extra.begin(), extra.end());
    emu_ = std::make_unique<Emu>(args, folder_.path());
    ASSERT_TRUE(emu_->started()) << emu_->ErrorOutput();
  }

  // Stops it politely; a clean exit is part of every test's expectations
  // (under the sanitizers it is also where their findings surface).
  void TearDown() override {
    if (emu_ && emu_->Running()) {
      EXPECT_EQ(emu_->Stop(SIGTERM), 0) << emu_->ErrorOutput();
    }
  }

  std::string control_path() const { return folder_.path() + "/control"; }
  std::string state_path() const { return folder_.path() + "/device.state"; }
  std::string Control(const std::string &line) { return korvane::emutest::Control(control_path(), line); }

  Folder folder_;
  std::unique_ptr<Emu> emu_;
};

}  // namespace korvane::emutest
