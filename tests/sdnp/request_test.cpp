// Requests over the network link against a scripted device.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "commands/out_string.h"
#include "commands/text_readers.h"
#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using RequestTest = SdnpTest;

// Milliseconds given to the scripted device's waits and to the socket wait. This is longer than
// the reply and sync time-outs these tests set, so the device outlasts the host's retries rather
// than giving up first.
constexpr int kWait = 2000;

// The library is told the buffer holds reply_size bytes, while the vector has one byte more and is
// filled with 'Z'. The returned string is what the exchange wrote up to its terminating NUL, and
// empty when it wrote only that.
std::string Exchange(std::string_view command, ResultCode *code, std::size_t reply_size = 512) {
  std::vector<char> reply(reply_size + 1, 'Z');
  *code = link::SdnpExchange(command, reply.data(), reply_size);
  return reply.data();
}

TEST_F(RequestTest, FirstRequestSynchronisesAndTheNextGoesStraightOut) {
  // OpenLink leaves the link opened by a query but not synchronised, so the first status request
  // must bring a SYN before its REQ.
  OpenLink();
  peer.Run([](UdpPeer &p) {
    // Only one SYN is served, so the second status request has to go straight out as a REQ.
    p.ServeSync();
    p.ServeRequest("00/00/00/00/08/");
    p.ServeRequest("00/00/00/00/00/");
  });
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(0, &status), result::kSuccess);
  EXPECT_EQ(status, result::kStatusFlag);
  EXPECT_EQ(GetDeviceStatus(0, &status), result::kSuccess);
  EXPECT_EQ(status, 0);
  peer.Join();

  // Join does not empty the peer's record, so it still holds OpenLink's QRY: four frames in all.
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, sdnp::kQry);
  EXPECT_EQ(frames[1].opcode, sdnp::kSyn);
  EXPECT_EQ(frames[2].opcode, sdnp::kReq);
  EXPECT_EQ(frames[3].opcode, sdnp::kReq);
  // Each REQ takes the next number after the SYN, and the uint16_t cast keeps the check right when
  // the count wraps past 65535.
  const uint16_t syn = frames[1].fsn;
  EXPECT_EQ(frames[2].fsn, static_cast<uint16_t>(syn + 1));
  EXPECT_EQ(frames[3].fsn, static_cast<uint16_t>(syn + 2));
  for (const auto &f : frames) {
    EXPECT_EQ(f.flags, 0);
    EXPECT_TRUE(sdnp::DataChecksumOk(f));
  }
  // QRY and SYN carry no data; the first REQ carries the command text the status call built.
  EXPECT_TRUE(frames[0].data.empty());
  EXPECT_TRUE(frames[1].data.empty());
  EXPECT_EQ(frames[2].data, "?/");
  EXPECT_EQ(Peer().synced, 1);
}

TEST_F(RequestTest, IdleLinkSynchronisesAgainWithTheNumberMovedOnByEight) {
  // The idle limit is 150 ms and the 250 ms sleep below overruns it, so the second exchange must
  // synchronise again.
  MutableTiming().sdnp_link_idle_ms = 150;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    p.ServeRequest("00/00/00/A/");
    // The second SYN only comes after the host's 250 ms sleep, so this wait is given kWait.
    p.ServeSync(kWait);
    p.ServeRequest("00/00/00/B/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "A/");
  EXPECT_EQ(code, result::kSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(Exchange("a/", &code), "B/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();

  const auto syns = peer.frames(sdnp::kSyn);
  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(syns.size(), 2u);
  ASSERT_EQ(requests.size(), 2u);
  const uint16_t first = syns[0].fsn;
  EXPECT_EQ(requests[0].fsn, static_cast<uint16_t>(first + 1));
  // After SYN n and REQ n+1 the next number would be n+2, and a fresh synchronisation skips eight
  // more. With n = 100 that gives REQ 101, SYN 110 and REQ 111.
  EXPECT_EQ(syns[1].fsn, static_cast<uint16_t>(first + 2 + 8));
  EXPECT_EQ(requests[1].fsn, static_cast<uint16_t>(first + 2 + 8 + 1));
}

TEST_F(RequestTest, LinkKeptBusyIsNeverSynchronisedAgain) {
  // Each exchange restarts the idle timer: four requests spread over twice
  // its length still share the one synchronisation.
  MutableTiming().sdnp_link_idle_ms = 300;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    for (int i = 0; i < 4; ++i) p.ServeRequest("00/00/00/OK/", kWait);
  });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    // Gaps of 200 ms stay under the 300 ms idle limit, so each exchange finds the link still
    // counted as busy.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ResultCode code = 0;
    EXPECT_EQ(Exchange("a/", &code), "OK/");
    EXPECT_EQ(code, result::kSuccess);
  }
  // The four exchanges must have spanned more than twice the idle limit, so only a timer restarted
  // by each exchange explains the single SYN.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  peer.Join();

  const auto syns = peer.frames(sdnp::kSyn);
  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(syns.size(), 1u);
  ASSERT_EQ(requests.size(), 4u);
  // Numbers follow on without a gap: SYN n, then REQs n+1 to n+4.
  for (std::size_t i = 0; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].fsn, static_cast<uint16_t>(syns[0].fsn + 1 + i));
}

TEST_F(RequestTest, UnfitDatagramsAreDroppedAndTheWaitGoesOn) {
  // One reply timer and one cycle: any datagram taken for an answer, or a
  // wait cut short, fails the request.
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  OpenLink();

  struct Case {
    const char *what;
    // Each case's datagram is made from the live request's number, so everything but its one fault
    // matches what the host is waiting for.
    std::string (*bytes)(uint16_t fsn);
    const char *from;  // nullptr: the device's own address
    const char *log;   // what the host notes (a prefix)
  };
  // Static and captureless, so each lambda converts to the plain function pointer the bytes field
  // holds. The size cases bracket the frame: 500 data bytes fill a 512-byte frame, and one more
  // byte gives the 513 the label names.
  static const Case kCases[] = {
      {"empty", [](uint16_t) { return std::string(); }, nullptr, "SDNP: discarded, frame too small "},
      {"11 bytes", [](uint16_t f) { return DeviceFrame(f, sdnp::kRep, "00/00/00/X/").substr(0, 11); }, nullptr,
       "SDNP: discarded, frame too small "},
      {"513 bytes", [](uint16_t f) { return DeviceFrame(f, sdnp::kRep, std::string(500, 'x')) + "x"; }, nullptr,
       "SDNP: discarded, frame size invalid "},
      {"other address", [](uint16_t f) { return DeviceFrame(f, sdnp::kRep, "00/00/00/STRANGER/"); },
       kStrangerAddress, "SDNP: discarded; ip mismatch"},
      {"header checksum",
       [](uint16_t f) {
         std::string frame = DeviceFrame(f, sdnp::kRep, "00/00/00/BADSUM/");
         // One bit of byte 10 is flipped after the frame is built, so the header checksum no
         // longer matches.
         frame[10] = static_cast<char>(frame[10] ^ 0x01);
         return frame;
       },
       nullptr, "SDNP: checksum 0x"},
      {"size and length differ", [](uint16_t f) { return DeviceFrame(f, sdnp::kRep, "00/00/00/LONG/") + "x"; },
       nullptr, "SDNP: bad data length "},
      {"host id", [](uint16_t f) { return sdnp::BuildFrame(sdnp::kHostId, f, sdnp::kRep, 0, "00/00/00/ECHO/"); },
       nullptr, "SDNP: invalid 'id' "},
      {"other number",
       [](uint16_t f) { return DeviceFrame(static_cast<uint16_t>(f + 1), sdnp::kRep, "00/00/00/OLD/"); }, nullptr,
       "SDNP: response ignored (seq.no)"},
      {"other opcode", [](uint16_t f) { return DeviceFrame(f, sdnp::kAct); }, nullptr,
       "SDNP: invalid response to request; restarting"},
  };

  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    // Only a REQ after the served SYN starts the barrage; without one the device stops and the
    // host's exchange fails on its own.
    const auto request = p.Expect(sdnp::kReq, kWait);
    if (!request) return;
    for (const Case &c : kCases) {
      if (c.from) {
        // SendRawFrom sends from kStrangerAddress, so this is the one case whose bytes are right
        // but whose source is not the device.
        p.SendRawFrom(c.from, c.bytes(request->fsn));
      } else {
        p.SendRaw(c.bytes(request->fsn));
      }
    }
    // The good reply comes last, after every unfit one, and must still be accepted within the same
    // wait.
    p.Send(request->fsn, sdnp::kRep, "00/00/00/GOOD/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "GOOD/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();

  // A single REQ means none of the nine datagrams led the host to send the request again.
  EXPECT_EQ(peer.frames(sdnp::kReq).size(), 1u);
  // There is exactly one note per case, in send order. rfind(prefix, 0) == 0 tests that the note
  // starts with that case's prefix.
  ASSERT_EQ(Log().size(), std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(Log()[i].rfind(kCases[i].log, 0), 0u) << kCases[i].what << ": " << Log()[i];
}

TEST_F(RequestTest, ReplyWithBadDataChecksumIsRefusedWithNakOfTheSameNumber) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    const auto request = p.Expect(sdnp::kReq, kWait);
    if (!request) return;
    // The header checksum leaves the data out, so only the data checksum can tell.
    std::string damaged = DeviceFrame(request->fsn, sdnp::kRep, "00/00/00/GOOD/");
    // Changing the last data byte leaves the header intact, so the frame passes every header check
    // and fails only on the data checksum.
    damaged.back() = 'X';
    p.SendRaw(damaged);
    // The good reply is sent only once the host's NAK arrives, so a successful exchange proves the
    // NAK went out.
    if (p.Expect(sdnp::kNak, kWait)) p.Send(request->fsn, sdnp::kRep, "00/00/00/GOOD/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "GOOD/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();

  const auto requests = peer.frames(sdnp::kReq);
  const auto naks = peer.frames(sdnp::kNak);
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(naks.size(), 1u);
  // The NAK carries the number of the REQ it refuses, and no data.
  EXPECT_EQ(naks[0].fsn, requests[0].fsn);
  EXPECT_TRUE(naks[0].data.empty());
  EXPECT_EQ(LogCount("SDNP: data checksum error"), 1);
}

TEST_F(RequestTest, ResetFromDeviceSynchronisesAgainWithoutUsingACycle) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    const auto request = p.Expect(sdnp::kReq, kWait);
    if (!request) return;
    // With sdnp_request_cycles at 1, the exchange can still succeed only if answering the RST with
    // a new SYN and a resend used none of that single cycle.
    p.Send(request->fsn, sdnp::kRst);
    p.ServeSync();
    p.ServeRequest("00/00/00/AFTER/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "AFTER/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();

  const auto syns = peer.frames(sdnp::kSyn);
  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(syns.size(), 2u);
  ASSERT_EQ(requests.size(), 2u);
  // The new SYN is eight past the turned-back REQ's number. With SYN 100 and REQ 101 it is 110,
  // and the resent REQ is 111.
  EXPECT_EQ(syns[1].fsn, static_cast<uint16_t>(syns[0].fsn + 1 + 8));
  EXPECT_EQ(requests[1].fsn, static_cast<uint16_t>(syns[1].fsn + 1));
  // The command sent again is the same one, unchanged.
  EXPECT_EQ(requests[1].data, requests[0].data);
}

TEST_F(RequestTest, NakFromDeviceResendsTheSameRequestWithoutUsingACycle) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    const auto request = p.Expect(sdnp::kReq, kWait);
    if (!request) return;
    // A NAK is answered by resending. With one cycle allowed, ServeRequest only gets a second REQ
    // if the NAK spent none.
    p.Send(request->fsn, sdnp::kNak);
    p.ServeRequest("00/00/00/AGAIN/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "AGAIN/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();

  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(requests.size(), 2u);
  // The resent REQ keeps its number and data, and no new SYN is sent.
  EXPECT_EQ(requests[1].fsn, requests[0].fsn);
  EXPECT_EQ(requests[1].data, "a/");
  EXPECT_EQ(peer.frames(sdnp::kSyn).size(), 1u);
}

TEST_F(RequestTest, ReplyLosesOnlyTheStatusFieldsAndFitsTheCallersBuffer) {
  // An idle limit of 10 s keeps all six exchanges on the one synchronisation served below.
  MutableTiming().sdnp_link_idle_ms = 10000;
  OpenLink();
  struct Case {
    std::string data;
    std::size_t reply_size;
    std::string reply;
  };
  // Replies of up to nine bytes are copied whole, and longer ones lose their first nine. The
  // buffer size counts the terminating NUL, so size 4 gives three characters. The last case has
  // 500 data bytes, whose 491-byte remainder fits a 512-byte buffer.
  const std::vector<Case> cases = {
      {"00/00/00", 64, "00/00/00"},            // the status fields alone
      {"00/00/00/", 64, "00/00/00/"},          // nine bytes: all of it
      {"00/00/00/1", 64, "1"},                 // ten: the tenth
      {"00/00/00/ABCDE/", 64, "ABCDE/"},       // fifteen: the last six, closing "/" kept
      {"00/00/00/ABCDE/", 4, "ABC"},           // cut to the buffer
      {"00/00/00/" + std::string(491, 'r'), 512, std::string(491, 'r')},
  };
  peer.Run([&cases](UdpPeer &p) {
    p.ServeSync();
    for (const Case &c : cases) p.ServeRequest(c.data);
  });
  for (const Case &c : cases) {
    // Eight 'Z' bytes lie beyond the size the library is told. They stay 'Z' only if nothing was
    // written past the declared buffer.
    std::vector<char> reply(c.reply_size + 8, 'Z');
    EXPECT_EQ(link::SdnpExchange("v/", reply.data(), c.reply_size), result::kSuccess);
    EXPECT_EQ(std::string(reply.data()), c.reply) << "data " << c.data;
    EXPECT_EQ(std::string(reply.data() + c.reply_size, 8), std::string(8, 'Z')) << "wrote past the buffer";
  }
  peer.Join();
}

// The device's own result travels in the status fields the reply copy drops;
// a refusal must reach the caller as it does on the serial line.
TEST_F(RequestTest, DeviceRefusalInTheStatusFieldsIsTheResult) {
  OpenLink();
  struct Case {
    std::string data;
    ResultCode result;
    std::string reply;
  };
  // The result is the first status field read as hex: 10 gives 16, 1E gives 30 and 11 gives 17.
  // The copy rule is unchanged, so a nine-byte refusal comes back whole and a longer one loses its
  // status prefix.
  const std::vector<Case> cases = {
      {"10/00/00/", 16, "10/00/00/"},         // block already open
      {"0E/00/00/", result::kBusy, "0E/00/00/"},
      {"1E/00/00/", 30, "1E/00/00/"},         // no data to sign
      {"11/00/00/ABC/", 17, "ABC/"},
      {"00/08/00/X/", result::kSuccess, "X/"},  // only the first field is the result
  };
  peer.Run([&cases](UdpPeer &p) {
    p.ServeSync();
    for (const Case &c : cases) p.ServeRequest(c.data);
  });
  for (const Case &c : cases) {
    char reply[64];
    EXPECT_EQ(link::SdnpExchange("{/0/", reply, sizeof reply), c.result) << "data " << c.data;
    EXPECT_EQ(std::string(reply), c.reply) << "data " << c.data;
  }
  peer.Join();
}

// Through the exports, neither a refusal's bare status echo (all there is of its reply) nor the
// fields after it reach an out-string: every out-string of a refused read is emptied.
TEST_F(RequestTest, RefusedReadsEmptyEveryOutString) {
  MutableTiming().sdnp_link_idle_ms = 10000;
  OpenLink();
  // The 08 in the second field does not change the result. The third refusal has data after its
  // status fields, which must still not reach an out-string.
  const struct {
    std::string data;
    ResultCode result;
  } refusals[] = {
      {"06/00/00/", 6},
      {"0E/08/00/", result::kBusy},
      {"06/00/00/JUNK/MORE DATA/WORDS/", 6},
  };
  peer.Run([&refusals](UdpPeer &p) {
    p.ServeSync();
    // The device serves the refusals in the same order as the host's nested loops, one reply per
    // REQ.
    for (std::size_t i = 0; i < std::size(kTextReaders); ++i)
      for (const auto &refusal : refusals) p.ServeRequest(refusal.data);
  });
  std::vector<std::string> sent;
  for (const TextReader &reader : kTextReaders) {
    for (const auto &refusal : refusals) {
      // Every reader is handed three out-strings, but only the first reader.texts of them are
      // checked.
      OutString texts[3];
      BSTR *const out[] = {texts[0].out(), texts[1].out(), texts[2].out()};
      EXPECT_EQ(reader.call(0, out), refusal.result) << reader.name << ", " << refusal.data;
      for (int i = 0; i < reader.texts; ++i)
        EXPECT_EQ(texts[i].str(), "") << reader.name << ", " << refusal.data << ", text " << i;
      // Each call should send its reader's command exactly once. Comparing with the REQs the
      // device saw shows that a refusal is not retried.
      sent.push_back(reader.command);
    }
  }
  peer.Join();
  std::vector<std::string> requests;
  for (const auto &frame : peer.frames(sdnp::kReq)) requests.push_back(frame.data);
  EXPECT_EQ(requests, sent);
}

// A reply without three status fields says nothing of what the device did: it
// is asked for again, as one with a bad data checksum is, and never passes.
TEST_F(RequestTest, ReplyWithoutStatusFieldsIsRefusedWithNak) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  MutableTiming().sdnp_link_idle_ms = 10000;
  OpenLink();
  // Each lacks three well-formed status fields: empty, no separator, only two fields, a non-hex
  // first field, a 'G' in the second, a minus sign in the third.
  const std::vector<std::string> bad = {"", "OK", "00/00/", "XX/00/00/DATA/", "00/0G/00/", "00/00/-1/"};
  peer.Run([&bad](UdpPeer &p) {
    p.ServeSync();
    for (const std::string &data : bad) {
      const auto request = p.Expect(sdnp::kReq, kWait);
      if (!request) return;
      // The bad reply carries the request's own number, so only its status fields fault it.
      p.Send(request->fsn, sdnp::kRep, data);
      const auto nak = p.Expect(sdnp::kNak, kWait);
      if (!nak) return;
      // The good reply goes out under the same number only after the host's NAK, with no new REQ.
      p.Send(request->fsn, sdnp::kRep, "00/00/00/GOOD/");
    }
  });
  for (const std::string &data : bad) {
    ResultCode code = 0;
    EXPECT_EQ(Exchange("a/", &code), "GOOD/") << "data " << data;
    EXPECT_EQ(code, result::kSuccess) << "data " << data;
  }
  peer.Join();
  const auto requests = peer.frames(sdnp::kReq);
  const auto naks = peer.frames(sdnp::kNak);
  // There is one REQ and one NAK per bad reply, because the NAK asks for the reply again rather
  // than the request being resent.
  ASSERT_EQ(requests.size(), bad.size());
  ASSERT_EQ(naks.size(), bad.size());
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(naks[i].fsn, requests[i].fsn);
  EXPECT_EQ(LogCount("SDNP: reply status fields invalid"), static_cast<int>(bad.size()));
}

// NAK and RST cost no cycle; a device that turns back every request must still
// let the caller go, at the protocol's own timings, while a few in a row are
// ridden out.
TEST_F(RequestTest, DeviceThatTurnsBackEveryRequestEndsIt) {
  // Default timings are used so the bounce limit and time-outs are the protocol's own. The port is
  // set again because the reset replaced the peer's.
  MutableTiming() = link::LinkTiming{};
  MutableTiming().sdnp_port = peer.port();
  OpenLink();
  // This is how many NAKs or RSTs in a row the host rides out before ending the exchange.
  const int limit = MutableTiming().sdnp_request_bounces;
  struct Case {
    const char *what;
    std::vector<uint8_t> answers;  // before the good reply; the last repeats when storm
    bool storm;
  };
  // The six-answer cases pass only if the default limit lets six bounces through.
  const std::vector<Case> cases = {
      {"NAK storm", {sdnp::kNak}, true},
      {"RST storm", {sdnp::kRst}, true},
      {"six NAKs", std::vector<uint8_t>(6, sdnp::kNak), false},
      {"six RSTs", std::vector<uint8_t>(6, sdnp::kRst), false},
      {"six of both", {sdnp::kNak, sdnp::kRst, sdnp::kRst, sdnp::kNak, sdnp::kRst, sdnp::kNak}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The peer's record runs on across cases, so each case counts only the REQs it added.
    const std::size_t requests_before = peer.frames(sdnp::kReq).size();
    peer.Run([&c](UdpPeer &p) {
      // A storm that outlasts any bound goes quiet after this many, so that a
      // host without one still comes back, by its time-outs.
      const std::size_t turns = c.storm ? 200 : c.answers.size();
      std::size_t turned = 0;
      while (auto frame = p.ReadFrame(kWait)) {
        // Every SYN is acknowledged, so each resynchronisation after an RST succeeds and only REQs
        // are turned back.
        if (frame->opcode == sdnp::kSyn) p.Send(frame->fsn, sdnp::kAck);
        if (frame->opcode != sdnp::kReq) continue;
        if (turned < turns) {
          // Past the last scripted answer the last one repeats, which is how a one-entry storm
          // turns back every REQ.
          p.Send(frame->fsn, c.answers[std::min(turned, c.answers.size() - 1)]);
          ++turned;
        } else if (!c.storm) {
          p.Send(frame->fsn, sdnp::kRep, "00/00/00/GOOD/");
          return;
        }
      }
    });
    const auto start = std::chrono::steady_clock::now();
    ResultCode code = 0;
    const std::string reply = Exchange("a/", &code);
    // Even under a storm the caller must be let go within 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    peer.Join();
    const std::size_t requests = peer.frames(sdnp::kReq).size() - requests_before;
    if (c.storm) {
      EXPECT_EQ(code, result::kSdnpNoAnswer);
      EXPECT_EQ(reply, "");
      EXPECT_EQ(Peer().synced, 0);
      // There is one REQ, then one more per bounce up to the limit, giving limit + 1. Giving up
      // also clears the peer's synchronised mark.
      EXPECT_EQ(requests, static_cast<std::size_t>(limit) + 1);
    } else {
      EXPECT_EQ(code, result::kSuccess);
      EXPECT_EQ(reply, "GOOD/");
      // Each of the six bounces costs one resend before the good reply, making seven REQs.
      EXPECT_EQ(requests, c.answers.size() + 1);
    }
  }
}

// Answers that came in while the link was idle (a late reply, a duplicate)
// were sent before the REQ: the one that follows is never taken for its reply.
TEST_F(RequestTest, DatagramsQueuedBeforeTheRequestAreDroppedUnread) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  // With a long idle limit the second exchange reuses the first's synchronisation, so its REQ
  // carries first + 1.
  MutableTiming().sdnp_link_idle_ms = 10000;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    const auto first = p.ServeRequest("00/00/00/FIRST/");
    if (!first) return;
    // The next request's number, and a reply in every other way good.
    const uint16_t next = static_cast<uint16_t>(first->fsn + 1);
    // The stale reply is sent right after the first reply, while the host is idle between
    // exchanges.
    p.Send(next, sdnp::kRep, "00/00/00/STALE/");
    p.ServeRequest("00/00/00/FRESH/", kWait);
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "FIRST/");
  // The stale reply is on the socket before the next request goes out.
  ASSERT_TRUE(State().sdnp.socket->WaitReadable(kWait));
  // The stale reply has the right number and status fields; only its arrival before this REQ went
  // out marks it for dropping.
  EXPECT_EQ(Exchange("a/", &code), "FRESH/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();
  // Two REQs show that the stale datagram caused no resend and the fresh reply was taken.
  EXPECT_EQ(peer.frames(sdnp::kReq).size(), 2u);
  EXPECT_EQ(LogCount("SDNP: discarded, queued before the request"), 1);
}

TEST_F(RequestTest, SilentDeviceFailsAfterSixCyclesAndLeavesThePeerUnsynchronised) {
  // Each reply wait is 50 ms, with the default cycle count.
  MutableTiming().sdnp_request_ms = 50;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    // The device keeps reading so every resend is recorded, and stops after 300 ms with nothing
    // from the host.
    while (p.ReadFrame(300)) {
    }
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "");
  EXPECT_EQ(code, result::kSdnpNoAnswer);
  // Failing clears the peer's synchronised mark, so the next exchange starts with a SYN.
  EXPECT_EQ(Peer().synced, 0);
  peer.Join();

  const auto syns = peer.frames(sdnp::kSyn);
  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(syns.size(), 1u);
  // Six REQs, one per cycle, all carry the number after the SYN: a retry is not a new request.
  // Each cycle logs a timeout note, and the exchange logs one failure note.
  ASSERT_EQ(requests.size(), 6u);
  for (const auto &r : requests) EXPECT_EQ(r.fsn, static_cast<uint16_t>(syns[0].fsn + 1));
  EXPECT_EQ(LogCount("SDNP: request timeout"), 6);
  EXPECT_EQ(LogCount("SDNP: request failed"), 1);
}

TEST_F(RequestTest, UnansweredSynchronisationGivesUpAfterEightTries) {
  // Each SYN wait is 30 ms, and the device never answers.
  MutableTiming().sdnp_sync_ms = 30;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    while (p.ReadFrame(300)) {
    }
  });
  ResultCode code = 0;
  Exchange("a/", &code);
  EXPECT_EQ(code, result::kSdnpNoAnswer);
  EXPECT_EQ(Peer().synced, 0);
  peer.Join();

  const auto syns = peer.frames(sdnp::kSyn);
  ASSERT_EQ(syns.size(), 8u);
  // Every retry repeats the first SYN's number, and no REQ goes out without a completed
  // synchronisation.
  for (const auto &s : syns) EXPECT_EQ(s.fsn, syns[0].fsn);
  EXPECT_TRUE(peer.frames(sdnp::kReq).empty());
  EXPECT_EQ(LogCount("SDNP: sync failed"), 1);
}

TEST_F(RequestTest, SynchronisationActsOnlyOnAnAckWithItsNumber) {
  OpenLink();
  peer.Run([](UdpPeer &p) {
    const auto syn = p.Expect(sdnp::kSyn, kWait);
    if (!syn) return;
    // An ACK with the next number is ignored, and so is a REP with the right number. Only the
    // third datagram, a correct ACK, completes the synchronisation.
    p.Send(static_cast<uint16_t>(syn->fsn + 1), sdnp::kAck);
    p.Send(syn->fsn, sdnp::kRep, "00/00/00/NOT AN ACK/");
    p.Send(syn->fsn, sdnp::kAck);
    p.ServeRequest("00/00/00/OK/");
  });
  ResultCode code = 0;
  EXPECT_EQ(Exchange("a/", &code), "OK/");
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();
  // Ignored answers do not bring a second SYN.
  EXPECT_EQ(peer.frames(sdnp::kSyn).size(), 1u);
  EXPECT_EQ(LogCount("SDNP: sync response ignored (seq.no)"), 1);
  EXPECT_EQ(LogCount("SDNP: sync response ignored (opcode)"), 1);
}

TEST_F(RequestTest, CommandLongerThanOneFrameIsRefusedUnsent) {
  OpenLink();
  ResultCode code = 0;
  // 501 bytes is one more than a frame's data holds, so the command is refused and no datagram is
  // sent.
  Exchange(std::string(501, 'c'), &code);
  EXPECT_EQ(code, result::kCommandTooLong);
  EXPECT_EQ(peer.frames().size(), 1u);  // the open's query only

  // The device is started only after the refused call, since nothing should reach it before then.
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    p.ServeRequest("00/00/00/");
  });
  Exchange(std::string(500, 'c'), &code);
  EXPECT_EQ(code, result::kSuccess);
  peer.Join();
  const auto requests = peer.frames(sdnp::kReq);
  ASSERT_EQ(requests.size(), 1u);
  // Exactly 500 bytes goes out whole in one REQ.
  EXPECT_EQ(requests[0].data, std::string(500, 'c'));
}

}  // namespace
}  // namespace korvane::testing
