// Random replies on the serial line: the exchange always ends with a status
// or a link code, never reads or writes out of bounds (the sanitizer build
// checks that), and the next exchange still works.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "fixtures/library_fixture.h"
#include "protocol/frame.h"
#include "link/serial_exchange.h"

namespace korvane::testing {
namespace {

std::string RandomReply(std::mt19937 &rng) {
  std::uniform_int_distribution<int> kind(0, 4), length(0, 400), byte(0, 255);
  std::string blob;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) blob.push_back(static_cast<char>(byte(rng)));
  switch (kind(rng)) {
    case 0: return blob;                                                   // noise
    case 1: return protocol::BuildFrame(blob);                                 // well framed nonsense
    case 2: return protocol::BuildFrame(Reply(byte(rng), blob.substr(0, 50)));  // a plausible reply
    case 3: return "\x02" + blob;                                          // frame never closed
    default: return protocol::BuildFrame(Reply(0, "OK/")) + blob;              // good reply, junk behind
  }
}

TEST(SerialFuzz, RandomRepliesEndInAResultAndLeaveTheLineUsable) {
  ResetLibraryState();
  UseShortTimeouts();
  link::LinkTiming &t = MutableTiming();
  t.reply_start_ms = 40;
  t.reply_byte_ms = 10;
  t.pass_sleep_ms = 0;
  PtyPeer peer;
  KorvaneSetPortPath(1, peer.path().c_str());
  ASSERT_EQ(VOpenSerial(1), 1);

  std::atomic<bool> fuzzing{true};
  peer.Run([&](PtyPeer &p) {
    std::mt19937 rng(20261212);
    std::string frame_bytes;
    bool in_frame = false;
    while (true) {
      const int b = p.ReadByte(200);
      if (b < 0) {
        if (!fuzzing) return;
        continue;
      }
      if (in_frame) {
        if (b == protocol::kEtx) {
          in_frame = false;
          p.WriteByte(protocol::kAck);
          p.Write(fuzzing ? RandomReply(rng) : protocol::BuildFrame(Reply(0, "OK/")));
        }
        continue;
      }
      if (b == protocol::kEnq) p.WriteByte(protocol::kAck);
      else if (b == protocol::kStx) in_frame = true;
      else if (b == protocol::kNak) p.Write(fuzzing ? RandomReply(rng) : protocol::BuildFrame(Reply(0, "OK/")));
    }
  });

  for (int round = 0; round < 150; ++round) {
    char reply[16] = "";
    const ResultCode code = link::SerialExchange(1, "?/", reply, sizeof reply);
    EXPECT_TRUE(code <= 0xFF || code == result::kNoAcceptableReply || code == result::kNoReplyStart) << code;
    EXPECT_LT(std::char_traits<char>::length(reply), sizeof reply);
  }
  fuzzing = false;
  UseShortTimeouts();  // the closing check at the suite's usual patience
  char reply[16];
  EXPECT_EQ(link::SerialExchange(1, "?/", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "OK");
  VCloseSerial(1);
  peer.Join();
  ResetLibraryState();
}

}  // namespace
}  // namespace korvane::testing
