// The caller's event loop keeps turning while the library waits on the network.
#include <atomic>
#include <functional>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using PumpTest = SdnpTest;

std::atomic<int> pumped{0};
void CountingPump() { ++pumped; }

// Keeps reading what the host sends; answers only the steps asked for.
void DeviceAnswering(UdpPeer &p, bool query, bool sync) {
  while (auto frame = p.ReadFrame(150)) {
    if (query && frame->opcode == sdnp::kQry) p.Send(frame->fsn, sdnp::kAct);
    if (sync && frame->opcode == sdnp::kSyn) p.Send(frame->fsn, sdnp::kAck);
  }
}

TEST_F(PumpTest, EveryWaitTurnsTheCallersLoopWithoutSpinning) {
  // Each wait lasts 2 x 50 ms with nothing useful arriving.
  MutableTiming().sdnp_query_ms = 50;
  MutableTiming().sdnp_query_tries = 2;
  MutableTiming().sdnp_sync_ms = 50;
  MutableTiming().sdnp_sync_tries = 2;
  MutableTiming().sdnp_request_ms = 50;
  MutableTiming().sdnp_request_cycles = 2;
  struct Case {
    const char *wait;
    bool answers_query;
    bool answers_sync;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"query", false, false, [] { EXPECT_EQ(VOpenSerial(0), 1); }},
      {"sync", true, false,
       [] { EXPECT_EQ(link::SdnpExchange("a/", nullptr, 0), result::kSdnpNoAnswer); }},
      {"request", true, true,
       [] { EXPECT_EQ(link::SdnpExchange("a/", nullptr, 0), result::kSdnpNoAnswer); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wait);
    KorvaneSetMessagePump(nullptr);
    peer.Run([&c](UdpPeer &p) { DeviceAnswering(p, c.answers_query, c.answers_sync); });
    if (c.answers_query) {
      ASSERT_EQ(VOpenSerial(0), 1);
    }
    pumped = 0;
    KorvaneSetMessagePump(&CountingPump);
    c.call();
    KorvaneSetMessagePump(nullptr);
    peer.Join();
    // 100 ms of waiting: the hook turns every 10 ms or so (at least every
    // 20 ms on a loaded machine), but a poll that does not block would call
    // it many thousand times.
    EXPECT_GE(pumped.load(), 5);
    EXPECT_LT(pumped.load(), 400);
  }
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
