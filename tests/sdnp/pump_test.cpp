// The caller's event loop keeps turning while the library waits on the network.
#include <atomic>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using PumpTest = SdnpTest;

std::atomic<int> pumped{0};
void CountingPump() { ++pumped; }

TEST_F(PumpTest, EveryWaitTurnsTheCallersLoopWithoutSpinning) {
  pumped = 0;
  KorvaneSetMessagePump(&CountingPump);
  MutableTiming().sdnp_query_ms = 50;
  MutableTiming().sdnp_query_tries = 4;
  peer.Run([](UdpPeer &p) {
    while (p.ReadFrame(300)) {
    }
  });
  EXPECT_EQ(VOpenSerial(0), 1);
  peer.Join();
  // 200 ms of waiting: the hook turns at least once per try and every few
  // milliseconds, but a poll that does not block would call it many thousand times.
  EXPECT_GE(pumped.load(), 8);
  EXPECT_LT(pumped.load(), 400);
}

TEST_F(PumpTest, RemovedHookIsNoLongerCalled) {
  pumped = 0;
  KorvaneSetMessagePump(&CountingPump);
  KorvaneSetMessagePump(nullptr);
  MutableTiming().sdnp_query_ms = 20;
  MutableTiming().sdnp_query_tries = 1;
  EXPECT_EQ(VOpenSerial(0), 1);
  EXPECT_EQ(pumped.load(), 0);
}

}  // namespace
}  // namespace korvane::testing
