// The serial exchange against a scripted device on a pseudo-terminal.
#include "link/serial_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fixtures/library_fixture.h"
#include "link/connection.h"
#include "protocol/frame.h"

namespace korvane::testing {
namespace {

using protocol::kAck;
using protocol::kCan;
using protocol::kEnq;
using protocol::kNak;

std::size_t CountByte(const std::string &bytes, uint8_t byte) {
  // std::count is given the byte as a char, so values above 127 match the way they are stored in
  // the string.
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), static_cast<char>(byte)));
}

class SerialExchangeTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // If the open fails, the ASSERT stops the test before any exchange runs on a closed port.
    ASSERT_EQ(VOpenSerial(kPort), 1);
  }
  // With no buffer (nullptr and size 0) the reply text is discarded and only the result code comes
  // back.
  ResultCode Exchange(std::string_view command, char *reply = nullptr, std::size_t size = 0) {
    return link::SerialExchange(kPort, command, reply, size);
  }
  // Bytes the host sent, without the CAN bytes it wakes the line with.
  std::string HostBytesWithoutCan() {
    std::string bytes = peer().received();
    // CAN bytes are removed so that expectations on exact bytes do not depend on how many wake
    // bytes were sent.
    bytes.erase(std::remove(bytes.begin(), bytes.end(), static_cast<char>(kCan)), bytes.end());
    return bytes;
  }
};

TEST_F(SerialExchangeTest, StatusQueryCarriesTheKnownFrameAndAnEmptyReplyText) {
  peer().Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
  // The buffer is pre-filled, so an empty result proves it was overwritten rather than left alone.
  char reply[100] = "stale";
  EXPECT_EQ(Exchange("?/", reply, sizeof reply), 0);
  peer().Join();
  EXPECT_STREQ(reply, "");
  // The exact host byte stream is one enquiry, the framed command and one acknowledgement of the
  // reply.
  EXPECT_EQ(HostBytesWithoutCan(), std::string("\x05\x02?/10\x03\x06"));
}

TEST_F(SerialExchangeTest, ReplyTextIsTheFieldsAfterTheStatusWithoutTheLastSlash) {
  struct Case {
    std::string data;
    std::string text;
  } cases[] = {
      {"00/00/00/12/AB/", "12/AB"},
      {"00/00/00/X", ""},  // one byte after the status fields: nothing to hand over
      {"05/00/00/field/", "field"},
  };
  for (const auto &c : cases) {
    peer().Run([&](PtyPeer &p) { p.ServeExchange(c.data); });
    char reply[100];
    const ResultCode code = Exchange("a/", reply, sizeof reply);
    peer().Join();
    // The result code is the first field read as hex, for example "05" gives 5.
    EXPECT_EQ(code, std::stoi(c.data.substr(0, 2), nullptr, 16)) << c.data;
    // The text is everything after the three status fields, less the final slash:
    // "00/00/00/12/AB/" gives "12/AB".
    EXPECT_EQ(std::string(reply), c.text) << c.data;
  }
}

TEST_F(SerialExchangeTest, ReplyIsCutToTheCallersBufferAndNoBufferIsFine) {
  peer().Run([](PtyPeer &p) {
    p.ServeExchange(Reply(0, "ABCDEFGH/"));
    p.ServeExchange(Reply(0, "ABCDEFGH/"));
  });
  char small[4];
  // The buffer is filled with Z first, so a missing terminator or a longer copy would show up in
  // the comparison.
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(Exchange("a/", small, sizeof small), 0);
  // A 4-byte buffer takes 3 characters and the terminating zero.
  EXPECT_STREQ(small, "ABC");
  // The same reply with no buffer still succeeds.
  EXPECT_EQ(Exchange("a/"), 0);
}

TEST_F(SerialExchangeTest, WrongChecksumIsNakedAndTheRepetitionAcceptedInTheSamePass) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    std::string bad = protocol::BuildFrame("00/00/00/7/");
    bad[bad.size() - 2] ^= 1;  // last checksum digit off by one
    p.Write(bad);
    EXPECT_EQ(p.ReadByte(1000), kNak);
    p.SendFrame("00/00/00/7/");
    EXPECT_EQ(p.ReadByte(1000), kAck);
  });
  char reply[100];
  EXPECT_EQ(Exchange("a/", reply, sizeof reply), 0);
  peer().Join();
  EXPECT_STREQ(reply, "7");
  // The NAK and the resend stay inside one pass, so there is only one enquiry.
  EXPECT_EQ(CountByte(peer().received(), kEnq), 1u);
}

TEST_F(SerialExchangeTest, RejectedRepliesAreNaked) {
  // Each of these arrives with a correct checksum (or none at all) and must be refused.
  const std::string bad_replies[] = {
      protocol::BuildFrame("ZZ/00/00/"),       // status field not hexadecimal
      protocol::BuildFrame("00/0G/00/"),       // second field not hexadecimal
      protocol::BuildFrame("00/00/0"),         // shorter than the status fields
      protocol::BuildFrame(std::string(400, 'A')),  // longer than the receive buffer
  };
  for (const auto &bad : bad_replies) {
    peer().Run([&](PtyPeer &p) {
      ASSERT_TRUE(p.AcceptCommand(1000));
      p.Write(bad);
      // bad.size() identifies which rejected reply failed.
      EXPECT_EQ(p.ReadByte(1000), kNak) << bad.size();
      // After the NAK, a good frame in the same pass is accepted and acknowledged.
      p.SendFrame(Reply(0));
      EXPECT_EQ(p.ReadByte(1000), kAck);
    });
    EXPECT_EQ(Exchange("?/"), 0);
    peer().Join();
  }
}

TEST_F(SerialExchangeTest, EnquiryRefusedWithCanReturns100WithoutSendingTheCommand) {
  peer().Run([](PtyPeer &p) {
    // CAN in answer to the enquiry ends the exchange with kEnquiryRefused (100).
    ASSERT_TRUE(p.WaitForEnq(1000));
    p.WriteByte(kCan);
  });
  EXPECT_EQ(Exchange("?/"), result::kEnquiryRefused);
  peer().Join();
  // No STX reaches the peer, so the command frame was never sent.
  EXPECT_EQ(CountByte(peer().received(), protocol::kStx), 0u);
}

TEST_F(SerialExchangeTest, SilentDeviceGetsThreeEnquiriesThen259) {
  // No peer thread runs, so every enquiry goes unanswered.
  EXPECT_EQ(Exchange("?/"), result::kEnquiryNotAcknowledged);
  // Wait for the last bytes to reach the peer side before counting.
  while (peer().ReadByte(50) >= 0) {
  }
  EXPECT_EQ(CountByte(peer().received(), kEnq), 3u);
  EXPECT_EQ(CountByte(peer().received(), protocol::kStx), 0u);
}

TEST_F(SerialExchangeTest, UnacknowledgedCommandFrameIsSentThreeTimesThen258) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.WaitForEnq(1000));
    p.WriteByte(kAck);
    // The peer reads three command frames and acknowledges none of them, so the host gives up with
    // 258.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.ReadFrame(1000));
  });
  EXPECT_EQ(Exchange("?/"), result::kCommandNotAcknowledged);
  peer().Join();
  EXPECT_EQ(peer().commands().size(), 3u);
}

TEST_F(SerialExchangeTest, DeviceThatNeverStartsItsReplyGives257WithoutNakOrNewPass) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    // Bytes arrive but never a frame start. The peer then reads until it has been quiet for 400
    // ms, so every host byte is recorded before the counts.
    p.Write("garbage, but never a frame start");
    while (p.ReadByte(400) >= 0) {
    }
  });
  EXPECT_EQ(Exchange("?/"), result::kNoReplyStart);
  peer().Join();
  // A reply that never starts gets no NAK and no second enquiry: the call ends with kNoReplyStart
  // after one pass.
  EXPECT_EQ(CountByte(peer().received(), kNak), 0u);
  EXPECT_EQ(CountByte(peer().received(), kEnq), 1u);
}

TEST_F(SerialExchangeTest, EndlessGarbageInsteadOfAFrameStillEnds) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    // 20000 bytes without a frame start keep the byte wait alive. The test expects the wait for a
    // reply start to end anyway.
    p.Write(std::string(20000, 'x'));
  });
  EXPECT_EQ(Exchange("?/"), result::kNoReplyStart);
  peer().Join();
}

// A line that never goes quiet long enough for a byte wait to run out, but never
// brings a whole frame either: each reply attempt still ends at its deadline.
TEST_F(SerialExchangeTest, DrippingLineEndsEachReplyAttemptAtItsDeadline) {
  link::LinkTiming &t = MutableTiming();
  // The start and byte waits of 400 ms outlast the 100 ms drip and never run out, so only the 200
  // ms frame deadline can end an attempt. A failed-pass limit of 1 keeps it to a single pass.
  t.reply_start_ms = 400;
  t.reply_byte_ms = 400;
  t.reply_frame_ms = 200;
  t.failed_pass_limit = 1;
  struct Case {
    const char *name;
    bool inside_frame;  // each attempt's frame starts, then drips without ever closing
    ResultCode code;
    std::size_t naks;
  } cases[] = {
      {"before the frame starts", false, result::kNoReplyStart, 0},
      {"inside the frame", true, result::kNoAcceptableReply, 3},
  };
  for (const Case &c : cases) {
    // host_done tells the peer thread to stop dripping once the exchange has returned.
    std::atomic<bool> host_done{false};
    peer().Run([&](PtyPeer &p) {
      ASSERT_TRUE(p.AcceptCommand(1000));
      // Bounded so that a host that never gives up still lets the test end.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!host_done && std::chrono::steady_clock::now() < give_up) {
        if (c.inside_frame) p.WriteByte(protocol::kStx);
        // A byte every 100 ms, a new frame after each NAK.
        while (!host_done && std::chrono::steady_clock::now() < give_up) {
          // A NAK ends the inner loop, so the outer loop starts a new frame.
          if (p.ReadByte(100) == kNak) break;
          p.WriteByte(c.inside_frame ? '0' : 'x');
        }
      }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange("?/"), c.code) << c.name;
    // The total time for the exchange stays well under the peer's 30-second bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    host_done = true;
    peer().Join();
    EXPECT_EQ(CountByte(peer().received(), kNak), c.naks) << c.name;
    EXPECT_EQ(CountByte(peer().received(), kEnq), 1u) << c.name;
    // A fresh peer and port are set up for the next case, so drip bytes still on the old line
    // cannot reach it.
    peer_ = std::make_unique<PtyPeer>();
    KorvaneSetPortPath(kPort, peer().path().c_str());
    ASSERT_EQ(VOpenSerial(kPort), 1);
  }
}

TEST_F(SerialExchangeTest, BusyDeviceIsAskedTwentyTimesThen14) {
  peer().Run([](PtyPeer &p) {
    // Each busy reply is a complete exchange, with its own enquiry and command.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.ServeExchange(Reply(result::kBusy)));
  });
  EXPECT_EQ(Exchange("?/"), result::kBusy);
  peer().Join();
  // Twenty commands means one pass per busy reply.
  EXPECT_EQ(peer().commands().size(), 20u);
}

TEST_F(SerialExchangeTest, BusyDeviceThatBecomesReadyIsWaitedFor) {
  peer().Run([](PtyPeer &p) {
    for (int i = 0; i < 3; ++i) p.ServeExchange(Reply(result::kBusy));
    // After three busy passes the fourth pass succeeds, and its reply text is handed over.
    p.ServeExchange(Reply(0, "done/"));
  });
  char reply[100];
  EXPECT_EQ(Exchange("x/0/0/", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "done");
}

// A device that answers every reply attempt with garbage.
void ServeGarbage(PtyPeer &p) {
  ASSERT_TRUE(p.AcceptCommand(1000));
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A frame with no status fields is NAKed. Three such attempts fail one pass.
    p.SendFrame("no status here");
    EXPECT_EQ(p.ReadByte(1000), kNak);
  }
}

TEST_F(SerialExchangeTest, GarbledRepliesEndWith104AfterSixPasses) {
  peer().Run([](PtyPeer &p) {
    // Six garbled passes reach the default failed-pass limit.
    for (int pass = 0; pass < 6; ++pass) ServeGarbage(p);
  });
  EXPECT_EQ(Exchange("?/"), result::kNoAcceptableReply);
  peer().Join();
  // Each pass opens with its own enquiry, so six passes give six ENQ bytes.
  EXPECT_EQ(CountByte(peer().received(), kEnq), 6u);
}

TEST_F(SerialExchangeTest, BusyPassesCountTowardsTheFailedPassLimit) {
  peer().Run([](PtyPeer &p) {
    // Five busy passes plus one garbled pass make six failures, so busy passes count toward the
    // same limit.
    for (int pass = 0; pass < 5; ++pass) p.ServeExchange(Reply(result::kBusy));
    ServeGarbage(p);
  });
  EXPECT_EQ(Exchange("?/"), result::kNoAcceptableReply);
  peer().Join();
  EXPECT_EQ(CountByte(peer().received(), kEnq), 6u);
}

TEST_F(SerialExchangeTest, PauseInsideTheFrameIsNakedAndTheResendAccepted) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    const std::string frame = protocol::BuildFrame(Reply(0, "OK/"));
    // Only the first 5 bytes are sent. The host's wait inside the frame runs out and it sends a
    // NAK.
    p.Write(frame.substr(0, 5));
    EXPECT_EQ(p.ReadByte(1000), kNak);  // the host gave up on the pause
    // The whole frame, resent after the NAK, is accepted within the same pass.
    p.Write(frame);
    EXPECT_EQ(p.ReadByte(1000), kAck);
  });
  char reply[100];
  EXPECT_EQ(Exchange("?/", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "OK");
}

TEST_F(SerialExchangeTest, BytesAfterEtxDoNotDisturbThisOrTheNextExchange) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    // Bytes after ETX, including a new STX, are left out of this reply.
    p.Write(protocol::BuildFrame(Reply(0, "1/")) + "\x02junk");
    EXPECT_EQ(p.ReadByte(1000), kAck);
    // The next exchange gets its own reply "2", not the leftover junk.
    p.ServeExchange(Reply(0, "2/"));
  });
  char reply[100];
  EXPECT_EQ(Exchange("?/", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "1");
  EXPECT_EQ(Exchange("?/", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "2");
}

TEST_F(SerialExchangeTest, PeerThatHangsUpMidFrameEndsWithinTheTimeouts) {
  peer().Run([](PtyPeer &p) {
    ASSERT_TRUE(p.AcceptCommand(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Only a partial frame is sent before the line drops.
    p.Write("\x02" "00/0");
    // Let the bytes reach the host before the line drops (a hang-up flushes them).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.CloseMaster();
  });
  // A frame that starts but is cut off by a hang-up still ends with kNoReplyStart within the
  // waits.
  EXPECT_EQ(Exchange("?/"), result::kNoReplyStart);
}

// The serial link's decisions go to the wire trace between its bytes, as the network link's do.
TEST_F(LibraryTest, WireTraceNotesTheSerialLinksDecisions) {
  char name[] = "/tmp/korvane-serial-trace-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::setenv("KORVANE_TRACE", name, 1);
  // Tracing follows the variable as it stood when the port was opened. The exchanges below are
  // traced even though the variable is unset before them.
  ASSERT_EQ(VOpenSerial(kPort), 1);
  ::unsetenv("KORVANE_TRACE");

  peer().Run([](PtyPeer &p) {
    // Pass one is busy, which produces the "pass 2" note. Pass two gets a bad checksum and is
    // NAKed, then the good frame is accepted.
    p.ServeExchange(Reply(14));
    ASSERT_TRUE(p.AcceptCommand(1000));
    std::string bad = protocol::BuildFrame(Reply(0));
    bad[bad.size() - 2] ^= 1;
    p.Write(bad);
    EXPECT_EQ(p.ReadByte(1000), kNak);
    p.SendFrame(Reply(0));
    EXPECT_EQ(p.ReadByte(1000), kAck);
  });
  EXPECT_EQ(link::SerialExchange(kPort, "?/", nullptr, 0), 0);
  peer().Join();
  // The peer thread has ended, so nothing answers the enquiries and the call ends with 259 and its
  // note.
  EXPECT_EQ(link::SerialExchange(kPort, "?/", nullptr, 0), result::kEnquiryNotAcknowledged);
  VCloseSerial(kPort);

  std::ifstream in(name);
  std::vector<std::string> notes;
  for (std::string line; std::getline(in, line);)
    if (const std::size_t at = line.find(" # serial: "); at != std::string::npos) notes.push_back(line.substr(at + 3));
  std::remove(name);
  EXPECT_EQ(notes, (std::vector<std::string>{"serial: device busy; asking again, pass 2", "serial: reply rejected; NAK",
                                             "serial: enquiry not acknowledged; giving up"}));
}

}  // namespace
}  // namespace korvane::testing
