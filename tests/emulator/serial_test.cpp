// The device end of the serial line, spoken to byte by byte on its pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "emu_fixture.h"
#include "protocol/frame.h"

namespace korvane::emutest {
namespace {

using protocol::kAck;
using protocol::kCan;
using protocol::kEtx;
using protocol::kNak;
using protocol::kStx;
using Steady = std::chrono::steady_clock;

long long MillisecondsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

class SerialLine : public EmuTest {
 protected:
  void StartSerial(std::vector<std::string> extra = {}) {
    Start(std::move(extra));
    if (HasFatalFailure()) return;
    host_ = std::make_unique<SerialHost>(emu_->first_line());
    ASSERT_TRUE(host_->open()) << emu_->first_line();
  }
  // The status of one whole exchange, or -1 (with the reason logged).
  int StatusOfExchange(std::string_view command) {
    std::string why;
    const auto reply = host_->Exchange(command, &why);
    if (!reply) {
      ADD_FAILURE() << command << ": " << why;
      return -1;
    }
    return StatusOf(*reply);
  }

  // Reads on to the end of the frame: ETX, or -1.
  int SkipToEtx() {
    int b;
    do {
      b = host_->ReadByte(2000);
    } while (b >= 0 && b != kEtx);
    return b;
  }

  std::unique_ptr<SerialHost> host_;
};

TEST_F(SerialLine, EnquiryIsAcknowledged) {
  StartSerial();
  EXPECT_EQ(host_->Enquire(), kAck);
  // Only the CAN bytes before it, never an answer to them.
  EXPECT_EQ(host_->ReadByte(100), -1);
}

TEST_F(SerialLine, CommandIsAcknowledgedAndAnsweredInOneFrame) {
  StartSerial({"--serial-number", "KRV0000042"});
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("a/"), kAck);
  const auto body = host_->ReadReplyBody();
  ASSERT_TRUE(body);
  std::string_view data;
  ASSERT_EQ(protocol::CheckFrameBody(*body, &data), protocol::FrameCheck::kOk) << *body;
  EXPECT_EQ(StatusOf(data), 0);
  EXPECT_EQ(data.substr(9), "KRV0000042/");
  host_->WriteByte(kAck);
  EXPECT_EQ(host_->ReadByte(100), -1);
}

TEST_F(SerialLine, NakBringsTheSameReplyAgain) {
  StartSerial();
  ASSERT_EQ(StatusOfExchange("{/0/"), 0);
  ASSERT_EQ(StatusOfExchange("@/RECEIPT 1/"), 0);
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("}/"), kAck);
  const auto first = host_->ReadReplyBody();
  ASSERT_TRUE(first);
  host_->WriteByte(kNak);
  const auto again = host_->ReadReplyBody();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  host_->WriteByte(kAck);
  // The block was closed once: a second close finds none open.
  EXPECT_EQ(StatusOfExchange("}/"), 17);
}

TEST_F(SerialLine, GarbledCommandIsRefusedWithNakAndNotRun) {
  StartSerial();
  ASSERT_EQ(host_->Enquire(), kAck);
  std::string frame = protocol::BuildFrame("{/0/");
  frame[frame.size() - 2] = frame[frame.size() - 2] == '9' ? '0' : static_cast<char>(frame[frame.size() - 2] + 1);
  host_->Write(frame);
  EXPECT_EQ(host_->ReadByte(500), kNak);
  EXPECT_EQ(host_->ReadByte(100), -1);
  // Had the garbled frame opened a block, this one would be refused with 16.
  EXPECT_EQ(StatusOfExchange("{/0/"), 0);
}

TEST_F(SerialLine, EnquiryAbandonsAHalfReceivedFrame) {
  StartSerial();
  ASSERT_EQ(host_->Enquire(), kAck);
  host_->Write(std::string(1, static_cast<char>(kStx)) + "{/0/");
  EXPECT_EQ(host_->Enquire(), kAck);
  // The rest of the old frame now arrives as noise outside any frame.
  host_->Write(std::string("12") + static_cast<char>(kEtx));
  EXPECT_EQ(host_->ReadByte(100), -1);
  EXPECT_EQ(StatusOfExchange("{/0/"), 0);
}

TEST_F(SerialLine, RefusedEnquiryIsAnsweredWithCan) {
  StartSerial({"--refuse-enquiry"});
  EXPECT_EQ(host_->Enquire(), kCan);
}

TEST_F(SerialLine, ModelFaultsAnswerTheirStatusWithoutRunning) {
  StartSerial({"--busy", "1", "--paper-out"});
  EXPECT_EQ(StatusOfExchange("?/"), 14);
  EXPECT_EQ(StatusOfExchange("?/"), 0);
  EXPECT_EQ(StatusOfExchange("x/2/0/"), 25);
  EXPECT_EQ(Control("paper-out off"), "ok");
  EXPECT_EQ(StatusOfExchange("x/2/0/"), 0);
  EXPECT_EQ(Control("busy 2"), "ok");
  EXPECT_EQ(StatusOfExchange("{/0/"), 14);
  EXPECT_EQ(StatusOfExchange("{/0/"), 14);
  EXPECT_EQ(Control("refuse 1 28"), "ok");
  EXPECT_EQ(StatusOfExchange("{/0/"), 28);
  // Neither the busy nor the refused answers ran it: the block opens only now.
  EXPECT_EQ(StatusOfExchange("{/0/"), 0);
}

TEST_F(SerialLine, SilentFaultsComeAndGoWhileRunning) {
  StartSerial();
  EXPECT_EQ(Control("ignore-enq on"), "ok");
  EXPECT_EQ(host_->Enquire(200), -1);
  EXPECT_EQ(Control("ignore-enq off"), "ok");
  EXPECT_EQ(host_->Enquire(), kAck);

  EXPECT_EQ(Control("no-ack on"), "ok");
  ASSERT_EQ(host_->Enquire(), kAck);
  EXPECT_EQ(host_->SendCommand("{/0/", 200), -1);
  EXPECT_EQ(host_->ReadByte(100), -1);
  EXPECT_EQ(Control("clear"), "ok");
  // Unacknowledged frames were not run either.
  EXPECT_EQ(StatusOfExchange("{/0/"), 0);
}

TEST_F(SerialLine, CorruptedReplyIsSentGoodAfterNak) {
  StartSerial({"--corrupt-every", "2"});
  EXPECT_EQ(StatusOfExchange("?/"), 0);
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("t/"), kAck);
  const auto bad = host_->ReadReplyBody();
  ASSERT_TRUE(bad);
  EXPECT_EQ(protocol::CheckFrameBody(*bad, nullptr), protocol::FrameCheck::kBadChecksum);
  host_->WriteByte(kNak);
  const auto good = host_->ReadReplyBody();
  ASSERT_TRUE(good);
  std::string_view data;
  ASSERT_EQ(protocol::CheckFrameBody(*good, &data), protocol::FrameCheck::kOk);
  EXPECT_EQ(data.substr(9), "100524/100000/");
  host_->WriteByte(kAck);
}

TEST_F(SerialLine, TimingFaultsDelayTheReply) {
  StartSerial();
  ASSERT_EQ(Control("latency 300"), "ok");
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("?/"), kAck);
  auto start = Steady::now();
  ASSERT_EQ(host_->ReadByte(2000), kStx);
  EXPECT_GE(MillisecondsSince(start), 250);
  ASSERT_EQ(SkipToEtx(), kEtx);
  host_->WriteByte(kAck);

  ASSERT_EQ(Control("latency 0"), "ok");
  ASSERT_EQ(Control("pause-in-frame 300"), "ok");
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("v/"), kAck);
  ASSERT_EQ(host_->ReadByte(500), kStx);
  start = Steady::now();
  EXPECT_EQ(SkipToEtx(), kEtx);
  EXPECT_GE(MillisecondsSince(start), 250);
}

TEST_F(SerialLine, PacedLineSendsAtTheGivenSpeed) {
  // 1200 baud: 120 bytes a second, so the reply to "v/" takes a quarter of a second or so.
  StartSerial({"--baud", "1200"});
  ASSERT_EQ(host_->Enquire(), kAck);
  ASSERT_EQ(host_->SendCommand("v/"), kAck);
  const auto start = Steady::now();
  const auto body = host_->ReadReplyBody(3000);
  ASSERT_TRUE(body);
  EXPECT_GE(MillisecondsSince(start), static_cast<long long>(body->size()) * 1000 / 120 - 20);
}

TEST_F(SerialLine, PacedLineTakesACommandOnceItHasCrossedTheLine) {
  // 1200 baud both ways: the device acknowledges a frame of some 50 bytes only after
  // its last byte would have arrived, whatever speed the host wrote it at.
  StartSerial({"--baud", "1200"});
  ASSERT_EQ(host_->Enquire(), kAck);
  const std::string command = "7/1/" + std::string(20, 'A') + "/";
  const auto start = Steady::now();
  ASSERT_EQ(host_->SendCommand(command, 3000), kAck);
  // STX, the command, two checksum digits, ETX.
  EXPECT_GE(MillisecondsSince(start), static_cast<long long>(command.size() + 4) * 1000 / 120 - 20);
  EXPECT_EQ(host_->ReadReplyBody(3000).has_value(), true);
}

TEST_F(SerialLine, UserSignalClearsEveryFault) {
  StartSerial({"--refuse-enquiry", "--busy", "5"});
  ASSERT_EQ(host_->Enquire(), kCan);
  ASSERT_EQ(::kill(emu_->pid(), SIGUSR1), 0);
  int answer = -1;
  for (int i = 0; i < 20 && answer != kAck; ++i) answer = host_->Enquire(100);
  EXPECT_EQ(answer, kAck);
  EXPECT_EQ(StatusOfExchange("?/"), 0);
}

}  // namespace
}  // namespace korvane::emutest
