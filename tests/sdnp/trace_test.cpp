// The opt-in wire trace of the network link: every datagram both ways and
// every diagnostic text, in the order they happened.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

struct TraceLine {
  // Taken from the single character after the timestamp.
  char direction;     // '>' sent, '<' received, '#' note
  std::string bytes;  // the datagram, or the note's text
};

// Lines are "YYYY-MM-DD HH:MM:SS.mmm D ...": hex bytes then "|printable|", or a note.
std::vector<TraceLine> ReadTrace(const std::string &path) {
  // A line is a 23-character timestamp, a space, the direction character, a space, then the
  // content. So the direction sits at 24 and the content starts at 26. Shorter lines are reported
  // as failures and skipped.
  std::ifstream in(path);
  std::vector<TraceLine> lines;
  std::string line;
  constexpr std::size_t kStamp = 23;
  while (std::getline(in, line)) {
    if (line.size() < kStamp + 3) {
      ADD_FAILURE() << "short trace line: " << line;
      continue;
    }
    TraceLine out{line[kStamp + 1], {}};
    const std::string rest = line.substr(kStamp + 3);
    if (out.direction == '#') {
      out.bytes = rest;
    } else {
      std::istringstream hex(rest);
      // Hex tokens are read until the first token starting with '|', which opens the printable
      // column and is not part of the datagram.
      std::string token;
      while (hex >> token && token[0] != '|') out.bytes.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
    }
    lines.push_back(out);
  }
  return lines;
}

class TraceTest : public SdnpTest {
 protected:
  void SetUp() override {
    SdnpTest::SetUp();
    // mkstemp creates a unique empty file. Its path is put in KORVANE_TRACE before the test opens
    // the link, so the trace is written there.
    char name[] = "/tmp/korvane-sdnp-trace-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = name;
    ::setenv("KORVANE_TRACE", path_.c_str(), 1);
  }
  // The variable is unset and the file deleted before the base teardown resets the library.
  void TearDown() override {
    ::unsetenv("KORVANE_TRACE");
    std::remove(path_.c_str());
    SdnpTest::TearDown();
  }
  std::string path_;
};

TEST_F(TraceTest, HoldsEveryDatagramBothWaysAndEveryDiagnosticInOrder) {
  // Five raw bytes, too few for a frame, are expected to draw the frame-too-small note.
  const std::string runt = "\x2D\x7A\x01\x02\x03";
  // Holds every datagram the device sends, in order, for comparison with the trace's received
  // lines.
  std::vector<std::string> device_sent;
  peer.Run([&](UdpPeer &p) {
    const auto query = p.Expect(sdnp::kQry, 2000);
    if (!query) return;
    device_sent.push_back(DeviceFrame(query->fsn, sdnp::kAct));
    p.SendRaw(device_sent.back());
    const auto syn = p.Expect(sdnp::kSyn, 2000);
    if (!syn) return;
    device_sent.push_back(DeviceFrame(static_cast<uint16_t>(syn->fsn + 1), sdnp::kAck));  // not its number
    device_sent.push_back(DeviceFrame(syn->fsn, sdnp::kAck));
    for (std::size_t i = device_sent.size() - 2; i < device_sent.size(); ++i) p.SendRaw(device_sent[i]);
    const auto request = p.Expect(sdnp::kReq, 2000);
    if (!request) return;
    device_sent.push_back(runt);
    device_sent.push_back(DeviceFrame(request->fsn, sdnp::kRep, "00/00/00/ID/"));
    for (std::size_t i = device_sent.size() - 2; i < device_sent.size(); ++i) p.SendRaw(device_sent[i]);
  });
  // The link is opened here rather than through OpenLink, which would clear Log and run its own
  // device script. The query and its notes belong in this trace.
  ASSERT_EQ(VOpenSerial(0), 1);
  ASSERT_NE(State().sdnp.socket, nullptr);
  // This is the port the host bound, which the trace's second note must name.
  const uint16_t local_port = State().sdnp.socket->LocalPort();
  char reply[32] = "";
  EXPECT_EQ(link::SdnpExchange("a/", reply, sizeof reply), result::kSuccess);
  EXPECT_STREQ(reply, "ID/");
  peer.Join();
  // Closing the link writes the final note.
  VCloseSerial(0);

  std::vector<std::string> sent, received, notes;
  for (const TraceLine &line : ReadTrace(path_)) {
    if (line.direction == '>') sent.push_back(line.bytes);
    if (line.direction == '<') received.push_back(line.bytes);
    if (line.direction == '#') notes.push_back(line.bytes);
  }
  std::vector<std::string> host_sent;
  // Each frame is rebuilt with the host id from what the device parsed, so equality shows the
  // traced bytes are exactly the datagrams the host sent.
  for (const SdnpFrame &f : peer.frames())
    host_sent.push_back(sdnp::BuildFrame(sdnp::kHostId, f.fsn, f.opcode, f.flags, f.data));
  ASSERT_EQ(host_sent.size(), 3u);  // QRY, SYN, REQ
  EXPECT_EQ(sent, host_sent);
  EXPECT_EQ(received, device_sent);

  // The link's own notes bracket the protocol's texts, which are exactly those
  // the diagnostic sink was handed.
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes.front(), "open sdnp");
  EXPECT_EQ(notes[1], "local port " + std::to_string(local_port));
  EXPECT_EQ(notes.back(), "close sdnp");
  // Everything between the two opening notes and the closing one must equal the sink's record,
  // text for text and in order.
  const std::vector<std::string> texts(notes.begin() + 2, notes.end() - 1);
  EXPECT_EQ(texts, Log());
  EXPECT_EQ(LogCount("SDNP: sync response ignored (seq.no)"), 1);
  EXPECT_EQ(LogCount("SDNP: discarded, frame too small "), 1);
}

}  // namespace
}  // namespace korvane::testing
