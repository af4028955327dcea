// The device end of SDNP, spoken to with real datagrams on a loopback address.
#include <gtest/gtest.h>

#include "emu_fixture.h"
#include "protocol/sdnp_datagram.h"

namespace korvane::emutest {
namespace {

namespace sdnp = protocol::sdnp;

class SdnpLink : public EmuTest {
 protected:
  void StartSdnp(std::vector<std::string> extra = {}) {
    address_ = TestAddress();
    std::vector<std::string> args{"--no-serial", "--udp", address_, "--udp-port", "24222"};
    args.insert(args.end(), extra.begin(), extra.end());
    Start(args);
    if (HasFatalFailure()) return;
    EXPECT_EQ(emu_->first_line(), address_ + ":24222");
    host_ = std::make_unique<UdpHost>(address_);
  }
  // SYN with fsn, expecting ACK with the same fsn.
  void Sync(uint16_t fsn) {
    const auto ack = host_->Ask(fsn, sdnp::kSyn);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->opcode, sdnp::kAck);
    EXPECT_EQ(ack->fsn, fsn);
  }
  // REQ and its answer, whatever it is.
  std::optional<sdnp::Frame> Request(uint16_t fsn, std::string_view command) {
    return host_->Ask(fsn, sdnp::kReq, command);
  }
  // The status of a REQ answered by REP, or -1.
  int RepStatus(uint16_t fsn, std::string_view command) {
    const auto rep = Request(fsn, command);
    if (!rep || rep->opcode != sdnp::kRep || rep->fsn != fsn || !sdnp::DataChecksumOk(*rep)) return -1;
    return StatusOf(rep->data);
  }

  std::string address_;
  std::unique_ptr<UdpHost> host_;
};

TEST_F(SdnpLink, QueryIsAnsweredWithActOfTheSameNumber) {
  StartSdnp();
  for (uint16_t fsn : {0, 7, 0xFFFF}) {
    const auto act = host_->Ask(fsn, sdnp::kQry);
    ASSERT_TRUE(act);
    EXPECT_EQ(act->opcode, sdnp::kAct);
    EXPECT_EQ(act->fsn, fsn);
    EXPECT_TRUE(act->data.empty());
  }
}

TEST_F(SdnpLink, RequestsFollowTheSynchronisedSequence) {
  StartSdnp({"--serial-number", "KRV0000077"});
  Sync(0xFFFE);
  // The sequence wraps at 16 bits.
  const auto rep = Request(0xFFFF, "a/");
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->opcode, sdnp::kRep);
  EXPECT_EQ(rep->fsn, 0xFFFF);
  EXPECT_TRUE(sdnp::DataChecksumOk(*rep));
  // The whole reply travels, status fields included.
  EXPECT_EQ(rep->data.substr(0, 3), "00/");
  EXPECT_EQ(rep->data.substr(9), "KRV0000077/");
  EXPECT_EQ(RepStatus(0, "?/"), 0);
  EXPECT_EQ(RepStatus(1, "?/"), 0);
}

TEST_F(SdnpLink, RepeatedRequestGetsTheStoredReplyWithoutRunningAgain) {
  StartSdnp();
  Sync(100);
  const auto first = Request(101, "{/0/");
  ASSERT_TRUE(first);
  ASSERT_EQ(StatusOf(first->data), 0);
  const auto again = Request(101, "{/0/");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->opcode, sdnp::kRep);
  EXPECT_EQ(again->data, first->data);
  // The block is open once: a real second run is refused.
  EXPECT_EQ(RepStatus(102, "{/0/"), 16);
}

TEST_F(SdnpLink, HostNakGetsTheReplyAgain) {
  StartSdnp();
  Sync(5);
  const auto rep = Request(6, "t/");
  ASSERT_TRUE(rep);
  const auto again = host_->Ask(6, sdnp::kNak);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->opcode, sdnp::kRep);
  EXPECT_EQ(again->fsn, 6);
  EXPECT_EQ(again->data, rep->data);
  // A NAK for a reply never sent is ignored.
  host_->Send(9, sdnp::kNak);
  EXPECT_FALSE(host_->Receive(150));
}

TEST_F(SdnpLink, UnsynchronisedRequestIsReset) {
  StartSdnp();
  auto rst = Request(40, "?/");
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->opcode, sdnp::kRst);
  EXPECT_EQ(rst->fsn, 40);

  Sync(40);
  rst = Request(43, "?/");  // 41 expected
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->opcode, sdnp::kRst);
  // The reset dropped the synchronisation: even the right number is refused now.
  rst = Request(41, "?/");
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->opcode, sdnp::kRst);
  Sync(50);
  EXPECT_EQ(RepStatus(51, "?/"), 0);
}

TEST_F(SdnpLink, RequestWithBadDataChecksumIsNakedAndNotRun) {
  StartSdnp();
  Sync(10);
  std::string datagram = sdnp::BuildFrame(sdnp::kHostId, 11, sdnp::kReq, 0, "{/0/");
  datagram[8] = static_cast<char>(datagram[8] + 1);  // data checksum low byte
  uint16_t header = sdnp::Checksum(std::string_view(datagram).substr(0, 10));
  datagram[10] = static_cast<char>(header & 0xFF);
  datagram[11] = static_cast<char>(header >> 8);
  host_->SendRaw(datagram);
  const auto nak = host_->Receive();
  ASSERT_TRUE(nak);
  EXPECT_EQ(nak->opcode, sdnp::kNak);
  EXPECT_EQ(nak->fsn, 11);
  EXPECT_EQ(RepStatus(11, "{/0/"), 0);
}

TEST_F(SdnpLink, MalformedDatagramsAreDroppedSilently) {
  StartSdnp();
  const std::string good = sdnp::BuildFrame(sdnp::kHostId, 3, sdnp::kQry, 0, {});
  std::string bad_header = good;
  bad_header[10] = static_cast<char>(bad_header[10] ^ 1);
  std::string wrong_length = sdnp::BuildFrame(sdnp::kHostId, 3, sdnp::kReq, 0, "?/");
  wrong_length.push_back('x');
  const std::string cases[] = {
      good.substr(0, 11),
      std::string(513, '\0'),
      bad_header,
      wrong_length,
      sdnp::BuildFrame(sdnp::kDeviceId, 3, sdnp::kQry, 0, {}),  // a device's own id
      sdnp::BuildFrame(sdnp::kHostId, 3, sdnp::kAct, 0, {}),    // not a host's opcode
  };
  for (const auto &datagram : cases) {
    host_->SendRaw(datagram);
    EXPECT_FALSE(host_->Receive(100)) << datagram.size();
  }
  const auto act = host_->Ask(3, sdnp::kQry);
  ASSERT_TRUE(act);
  EXPECT_EQ(act->opcode, sdnp::kAct);
}

TEST_F(SdnpLink, RefusalFaultsAnswerEveryNthRequest) {
  StartSdnp({"--nak-every", "2"});
  Sync(1);
  EXPECT_EQ(RepStatus(2, "{/0/"), 0);
  auto nak = Request(3, "@/DATA/");
  ASSERT_TRUE(nak);
  EXPECT_EQ(nak->opcode, sdnp::kNak);
  // Refused, so not run: the resend is a new request and runs once.
  EXPECT_EQ(RepStatus(3, "@/DATA/"), 0);

  ASSERT_EQ(Control("nak-every 0"), "ok");
  ASSERT_EQ(Control("rst-every 1"), "ok");
  const auto rst = Request(4, "}/");
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->opcode, sdnp::kRst);
  ASSERT_EQ(Control("clear"), "ok");
  Sync(20);
  EXPECT_EQ(RepStatus(21, "}/"), 0);
}

TEST_F(SdnpLink, LostRepliesAreRecoveredByAskingAgain) {
  StartSdnp({"--drop-every", "2"});
  Sync(1);                                               // 1st datagram sent: ACK
  EXPECT_FALSE(host_->Ask(2, sdnp::kReq, "{/0/", 150));  // 2nd: REP lost
  EXPECT_EQ(RepStatus(2, "{/0/"), 0);                     // 3rd: the stored REP, the block opened once
  EXPECT_FALSE(host_->Ask(9, sdnp::kQry, {}, 150));       // 4th: lost
  ASSERT_EQ(Control("drop-every 0"), "ok");
  ASSERT_EQ(Control("latency 200"), "ok");
  const auto start = std::chrono::steady_clock::now();
  host_->Send(3, sdnp::kReq, "?/");
  EXPECT_FALSE(host_->Receive(100));
  const auto rep = host_->Receive(1000);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->opcode, sdnp::kRep);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

}  // namespace
}  // namespace korvane::emutest
