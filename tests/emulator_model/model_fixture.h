// A virtual device on a fixed clock, and helpers to read its replies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/model/device_model.h"

namespace korvane::emu {

// The status code of a reply ("SS/FF/00/..."), or -1 when the envelope is malformed.
inline int StatusOf(std::string_view reply) {
  if (reply.size() < 9 || reply[2] != '/' || reply[5] != '/' || reply[8] != '/') return -1;
  return std::stoi(std::string(reply.substr(0, 2)), nullptr, 16);
}

inline int FlagsOf(std::string_view reply) { return std::stoi(std::string(reply.substr(3, 2)), nullptr, 16); }

// The command's own fields after the three status fields.
inline std::vector<std::string> FieldsOf(std::string_view reply) {
  std::vector<std::string> fields;
  std::string_view rest = reply.substr(9);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    fields.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return fields;
}

class ModelTest : public ::testing::Test {
 protected:
  // 14 March 2025, 09:30:00.
  static constexpr std::time_t kStart = 1741944600;

  ModelTest() { Rebuild(DeviceConfig{}); }

  void Rebuild(DeviceConfig config) {
    config_ = config;
    clock_ = std::make_shared<FixedClock>(kStart);
    model_ = std::make_unique<DeviceModel>(config, clock_);
  }

  std::string Send(std::string_view command) { return model_->Handle(command); }
  int StatusFor(std::string_view command) { return StatusOf(Send(command)); }

  // Opens a block, passes the text and closes it; returns the close reply.
  std::string SignDocument(std::string_view text, int recovery = 0) {
    EXPECT_EQ(StatusFor("{/" + std::to_string(recovery) + "/"), kOk);
    EXPECT_EQ(StatusFor("@/" + std::string(text) + "/"), kOk);
    std::string reply = Send("}/");
    EXPECT_EQ(StatusOf(reply), kOk) << reply;
    return reply;
  }

  DeviceModel &model() { return *model_; }
  FixedClock &clock() { return *clock_; }

  DeviceConfig config_;
  std::shared_ptr<FixedClock> clock_;
  std::unique_ptr<DeviceModel> model_;
};

}  // namespace korvane::emu
