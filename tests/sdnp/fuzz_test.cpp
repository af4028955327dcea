// Random datagrams from the device: every request ends in 0, 1 or 2 with a
// bounded reply, and a well-behaved device is understood again afterwards.
#include <atomic>
#include <random>
#include <string>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using SdnpFuzz = SdnpTest;

std::string RandomDatagram(std::mt19937 &rng, uint16_t fsn) {
  std::uniform_int_distribution<int> kind(0, 3), length(0, 520), byte(0, 255);
  std::string data;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) data.push_back(static_cast<char>(byte(rng)));
  const uint8_t opcodes[] = {sdnp::kAct, sdnp::kRst, sdnp::kAck, sdnp::kNak, sdnp::kRep, 0x77};
  const uint8_t opcode = opcodes[byte(rng) % 6];
  switch (kind(rng)) {
    case 0: return data;  // noise of any size
    case 1: return DeviceFrame(fsn, opcode, data.substr(0, sdnp::kMaxData));
    case 2: return DeviceFrame(static_cast<uint16_t>(byte(rng)), opcode, data.substr(0, 40));
    default: {
      std::string frame = DeviceFrame(fsn, opcode, data.substr(0, 60));
      frame[byte(rng) % frame.size()] ^= static_cast<char>(1 + byte(rng) % 255);  // one damaged byte
      return frame;
    }
  }
}

TEST_F(SdnpFuzz, RandomDatagramsEndEveryRequestAndLeaveTheLinkUsable) {
  MutableTiming().sdnp_request_ms = 15;
  MutableTiming().sdnp_sync_ms = 10;
  OpenLink();
  std::atomic<bool> fuzzing{true};
  peer.Run([&](UdpPeer &p) {
    std::mt19937 rng(1212);
    for (;;) {
      auto frame = p.ReadFrame(300);
      if (!frame) {
        if (!fuzzing) return;
        continue;
      }
      if (!fuzzing) {
        // Behave: answer as a device does.
        if (frame->opcode == sdnp::kSyn) p.Send(frame->fsn, sdnp::kAck);
        if (frame->opcode == sdnp::kReq) p.Send(frame->fsn, sdnp::kRep, "00/00/00/OK/");
        continue;
      }
      for (int i = 0; i < 3; ++i) p.SendRaw(RandomDatagram(rng, frame->fsn));
    }
  });
  for (int round = 0; round < 40; ++round) {
    char reply[24] = "";
    const ResultCode code = link::SdnpExchange("?/", reply, sizeof reply);
    EXPECT_LE(code, 2) << round;
    EXPECT_LT(std::char_traits<char>::length(reply), sizeof reply);
  }
  const std::size_t before = peer.frames().size();
  fuzzing = false;
  // The device may still be working through the frames the fuzzing left
  // queued; a sound link gets through within a few requests.
  char reply[24] = "";
  ResultCode code = result::kSdnpNoAnswer;
  for (int attempt = 0; attempt < 10 && code != result::kSuccess; ++attempt)
    code = link::SdnpExchange("a/", reply, sizeof reply);
  EXPECT_EQ(code, result::kSuccess);
  EXPECT_STREQ(reply, "OK/");
  EXPECT_GT(before, 40u);  // the device did hear every request
  // The script reads `fuzzing`, which ends with this body.
  peer.Join();
}

}  // namespace
}  // namespace korvane::testing
