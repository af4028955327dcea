// A fresh library in network mode, pointed at a scripted device on 127.0.0.2,
// with short time-outs and every SDNP diagnostic recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/library_fixture.h"
#include "fixtures/udp_peer.h"
#include "korvane.h"
#include "link/sdnp.h"
#include "link/sdnp_internal.h"
#include "testing/library_reset.h"

namespace korvane::testing {

namespace sdnp = protocol::sdnp;

class SdnpTest : public ::testing::Test {
 protected:
  static constexpr const char *kDeviceAddress = "127.0.0.2";
  static constexpr const char *kStrangerAddress = "127.0.0.3";

  void SetUp() override {
    ResetLibraryState();
    UseShortTimeouts();
    MutableTiming().sdnp_port = peer.port();
    Log().clear();
    State().sdnp.log_sink = [](const char *text) { Log().emplace_back(text); };
    ConnType(1, kDeviceAddress);
  }

  void TearDown() override {
    peer.Join();
    ResetLibraryState();
  }

  // Opens the link as a calling program does, the device answering the query.
  void OpenLink() {
    peer.Run([](UdpPeer &p) { p.ServeQuery(); });
    ASSERT_EQ(VOpenSerial(0), 1);
    peer.Join();
    Log().clear();
  }

  // The peer's diagnostics since the last clear.
  static std::vector<std::string> &Log() {
    static std::vector<std::string> log;
    return log;
  }
  static int LogCount(const std::string &text) {
    int n = 0;
    for (const std::string &line : Log()) n += line == text;
    return n;
  }

  SdnpPeer &Peer() { return State().sdnp.peer; }

  UdpPeer peer{kDeviceAddress};
};

}  // namespace korvane::testing
