// Address texts and the link timer.
#include <arpa/inet.h>

#include "link/sdnp_internal.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Expected values are in host order; a text that does not parse, the empty one included, expects
// the same all-ones value as 255.255.255.255.
TEST(AddressText, ReadsLikeInetAddrAndFallsBackToAnySource) {
  struct Case {
    const char *text;
    uint32_t host_order;
  };
  const Case cases[] = {
      {"127.0.0.2", 0x7F000002u},   {"192.168.1.10", 0xC0A8010Au}, {"127.1", 0x7F000001u},
      {"0x7f.0.0.3", 0x7F000003u},  {"255.255.255.255", 0xFFFFFFFFu}, {"no address", 0xFFFFFFFFu},
      {"300.1.1.1", 0xFFFFFFFFu},   {"", 0xFFFFFFFFu},
  };
  // ParseIpv4 returns network order, so ntohl turns it back before comparing; the streamed text
  // names the failing case.
  for (const Case &c : cases) EXPECT_EQ(ntohl(platform::ParseIpv4(c.text)), c.host_order) << c.text;
  EXPECT_EQ(platform::ParseIpv4(nullptr), platform::kAnyIpv4);
}

TEST(LinkTimer, RunsOutOnceItsTimeHasPassedAndStaysRunOut) {
  LinkTimer never_started;
  // A default-built timer already counts as run out.
  EXPECT_TRUE(link::TimerExpired(never_started));

  LinkTimer running;
  link::TimerStart(running, 60000);
  EXPECT_FALSE(link::TimerExpired(running));
  EXPECT_EQ(running.duration, 60000u);

  LinkTimer zero;
  link::TimerStart(zero, 0);
  EXPECT_TRUE(link::TimerExpired(zero));

  // Started 10 ms ago for 5 ms, across a wrap of the tick counter if need be.
  LinkTimer past{platform::TickMs() - 10u, 5};
  EXPECT_TRUE(link::TimerExpired(past));
  // TimerExpired clears an expired timer's start and duration to zero, and the cleared timer keeps
  // reading as run out.
  EXPECT_EQ(past.start, 0u);
  EXPECT_EQ(past.duration, 0u);
  EXPECT_TRUE(link::TimerExpired(past));
}

}  // namespace
}  // namespace korvane
