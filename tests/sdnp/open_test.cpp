// Opening and closing the network link through the connection exports.
#include <arpa/inet.h>

#include <string>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using OpenTest = SdnpTest;

// The values set beforehand show that the open resets the peer record: synced and sequence come
// back 0, and the address becomes kDeviceAddress in the form inet_addr gives. The open sends
// exactly one frame, a query with no data.
TEST_F(OpenTest, OpenQueriesTheDeviceAndLeavesThePeerUnsynchronised) {
  Peer().synced = 1;
  Peer().sequence = 1234;
  OpenLink();
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, sdnp::kQry);
  EXPECT_TRUE(frames[0].data.empty());
  EXPECT_EQ(Peer().peer_address, ::inet_addr(kDeviceAddress));
  EXPECT_EQ(Peer().synced, 0);
  EXPECT_EQ(Peer().sequence, 0);  // the whole record starts over; the query has its own number
  EXPECT_TRUE(State().sdnp.initialised);
}

// With no device answering, the open sends 8 queries, all with the first one's number. It logs a
// timeout for each and one failure, and still returns 1.
TEST_F(OpenTest, OpenWithNoDeviceStillReportsReadyAfterEightQueries) {
  MutableTiming().sdnp_query_ms = 30;
  peer.Run([](UdpPeer &p) {
    while (p.ReadFrame(300)) {
    }
  });
  EXPECT_EQ(VOpenSerial(0), 1);
  peer.Join();
  const auto queries = peer.frames(sdnp::kQry);
  ASSERT_EQ(queries.size(), 8u);
  for (const auto &q : queries) EXPECT_EQ(q.fsn, queries[0].fsn);
  EXPECT_EQ(peer.frames().size(), 8u);
  EXPECT_EQ(LogCount("SDNP: query timeout"), 8);
  EXPECT_EQ(LogCount("SDNP: query failed"), 1);
}

// The device first answers with an ACT of the wrong number, then an ACK of the right one, and both
// are discarded with their own log lines. Only the third frame, an ACT with the query's number,
// ends the query without a retry.
TEST_F(OpenTest, QueryActsOnlyOnAnActWithItsNumber) {
  peer.Run([](UdpPeer &p) {
    const auto query = p.Expect(sdnp::kQry, 2000);
    if (!query) return;
    p.Send(static_cast<uint16_t>(query->fsn + 1), sdnp::kAct);
    p.Send(query->fsn, sdnp::kAck);
    p.Send(query->fsn, sdnp::kAct);
  });
  EXPECT_EQ(OOpenSerial(0), 1);
  peer.Join();
  EXPECT_EQ(peer.frames(sdnp::kQry).size(), 1u);
  EXPECT_EQ(LogCount("SDNP: discarded frame (fsn mismatch)"), 1);
  EXPECT_EQ(LogCount("SDNP: discarded frame (waiting ACT)"), 1);
  EXPECT_EQ(LogCount("SDNP: query timeout"), 0);
}

// An all-ones address, text that is not an address and an empty text all leave the peer address at
// kAnyIpv4. Frames then arrive both from the peer and from kStrangerAddress, and are read in
// order, numbers 1 then 2.
TEST_F(OpenTest, AddressOfAllOnesAcceptsFramesFromAnySource) {
  MutableTiming().sdnp_query_ms = 10;
  MutableTiming().sdnp_query_tries = 1;
  for (const char *text : {"255.255.255.255", "no address", ""}) {
    SCOPED_TRACE(text);
    ConnType(1, text);
    VOpenSerial(0);  // its query cannot go anywhere; the open says ready all the same
    ASSERT_EQ(Peer().peer_address, platform::kAnyIpv4);
    ASSERT_NE(State().sdnp.socket, nullptr);

    peer.SetHost("127.0.0.1", State().sdnp.socket->LocalPort());
    peer.Send(1, sdnp::kAct);
    peer.SendRawFrom(kStrangerAddress, DeviceFrame(2, sdnp::kAct));
    for (uint16_t fsn : {1, 2}) {
      ASSERT_TRUE(State().sdnp.socket->WaitReadable(1000));
      bool present = false;
      sdnp::Frame frame;
      ASSERT_EQ(link::SdnpReceive(Peer(), &present, &frame), result::kSuccess);
      EXPECT_TRUE(present);
      EXPECT_EQ(frame.fsn, fsn);
    }
    VCloseSerial(0);
  }
}

// Closing frees the socket and clears initialised. The status request that follows opens the link
// again itself, served with a sync and one request.
TEST_F(OpenTest, CloseReleasesTheSocketAndTheNextRequestOpensItAgain) {
  OpenLink();
  VCloseSerial(0);
  EXPECT_EQ(State().sdnp.socket, nullptr);
  EXPECT_FALSE(State().sdnp.initialised);

  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    p.ServeRequest("00/00/00/00/00/");
  });
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(0, &status), result::kSuccess);
  peer.Join();
  EXPECT_TRUE(State().sdnp.initialised);
  EXPECT_EQ(peer.frames(sdnp::kReq).size(), 1u);
}

// OOpenSerial zeroes synced, sequence and the address, while VOpenSerial leaves all three as set.
// With type 0, neither sends any frame.
TEST_F(OpenTest, OnlyTheSlowSerialOpenClearsThePeerRecord) {
  struct Case {
    uint8_t(KORVANE_API *open)(int16_t);
    bool clears;
  };
  for (const Case &c : {Case{&OOpenSerial, true}, Case{&VOpenSerial, false}}) {
    ConnType(0, "");
    Peer().synced = 1;
    Peer().sequence = 77;
    Peer().peer_address = ::inet_addr(kDeviceAddress);
    c.open(0);
    EXPECT_EQ(Peer().synced, c.clears ? 0 : 1);
    EXPECT_EQ(Peer().sequence, c.clears ? 0 : 77);
    EXPECT_EQ(Peer().peer_address, c.clears ? 0u : ::inet_addr(kDeviceAddress));
  }
  EXPECT_TRUE(peer.frames().empty());
}


TEST_F(OpenTest, AddressTextThatDoesNotFitIsRefusedUnsent) {
  // The address reader stops at a blank, so a cut text would still reach
  // the device: only the refusal keeps a mistaken text from being used.
  const std::string address = kDeviceAddress;
  struct Case {
    std::string text;
    bool sent;
  };
  // 31 bytes still fit and are sent, while 32 and longer are refused. When sent, the device sees a
  // query, a sync and a request. When refused, the open still returns 1, the exchange returns
  // kSdnpSocketFailure with the reply left empty, and the refusal is logged twice.
  const Case cases[] = {
      {address + std::string(31 - address.size(), ' '), true},  // 31 bytes: fits
      {address + std::string(32 - address.size(), ' '), false},
      {address + " (the shop's second device, by the till)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.size());
    Log().clear();
    ConnType(1, c.text.c_str());
    if (c.sent) {
      peer.Run([](UdpPeer &p) {
        p.ServeQuery();
        p.ServeSync();
        p.ServeRequest("00/00/00/ID/");
      });
    }
    const std::size_t before = peer.frames().size();
    EXPECT_EQ(VOpenSerial(0), 1);
    char reply[16] = "";
    EXPECT_EQ(link::SdnpExchange("a/", reply, sizeof reply), c.sent ? result::kSuccess : result::kSdnpSocketFailure);
    EXPECT_STREQ(reply, c.sent ? "ID/" : "");
    peer.Join();
    if (!c.sent) {
      EXPECT_FALSE(peer.ReadFrame(100).has_value()) << "a datagram went out";
    }
    EXPECT_EQ(peer.frames().size() - before, c.sent ? 3u : 0u);
    EXPECT_EQ(LogCount("SDNP: address text too long; nothing sent"), c.sent ? 0 : 2);
    VCloseSerial(0);
  }
}

// A too-long address set on a link that is already open stops later requests too, so nothing is
// sent after the open's query.
TEST_F(OpenTest, TooLongAddressGivenToAnOpenLinkStopsItsRequests) {
  OpenLink();
  ConnType(1, (std::string(kDeviceAddress) + std::string(32, ' ')).c_str());
  char reply[16] = "";
  EXPECT_EQ(link::SdnpExchange("a/", reply, sizeof reply), result::kSdnpSocketFailure);
  EXPECT_FALSE(peer.ReadFrame(100).has_value());
  EXPECT_EQ(peer.frames().size(), 1u);  // the open's query only
}

TEST_F(OpenTest, RequestBeforeAnyOpenIsRefusedAsWinsockRefusesAddressZero) {
  // A peer record never opened holds 0.0.0.0, which this host would take
  // for itself; a device listening here must not receive the request.
  UdpPeer local{"127.0.0.1"};
  MutableTiming().sdnp_port = local.port();
  char reply[16] = "";
  EXPECT_EQ(link::SdnpExchange("a/", reply, sizeof reply), result::kSdnpSocketFailure);
  EXPECT_FALSE(local.ReadFrame(100).has_value());
  EXPECT_EQ(LogCount("SDNP: send failed"), 1);
}

}  // namespace
}  // namespace korvane::testing
