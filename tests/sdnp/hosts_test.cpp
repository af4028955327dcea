// The device's host and other hosts: who the link listens to, and what another
// program on the same device sees. Native only: the Wine relay sends every
// datagram of the scripted device from the device's own socket.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "sdnp_fixture.h"

namespace korvane::testing {
namespace {

using HostsTest = SdnpTest;

TEST_F(HostsTest, ReplyFromAnotherPortOfTheDevicesHostIsDropped) {
  MutableTiming().sdnp_request_ms = 1500;
  MutableTiming().sdnp_request_cycles = 1;
  OpenLink();
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    const auto request = p.Expect(sdnp::kReq, 2000);
    if (!request) return;
    p.SendRawFrom(p.address(), DeviceFrame(request->fsn, sdnp::kRep, "00/00/00/NEIGHBOUR/"));
    p.Send(request->fsn, sdnp::kRep, "00/00/00/DEVICE/");
  });
  char reply[32] = "";
  EXPECT_EQ(link::SdnpExchange("a/", reply, sizeof reply), result::kSuccess);
  EXPECT_STREQ(reply, "DEVICE/");
  peer.Join();
  EXPECT_EQ(LogCount("SDNP: discarded; port mismatch"), 1);
  EXPECT_EQ(peer.frames(sdnp::kReq).size(), 1u);
}

// A loopback address of this test run's own, so that runs side by side never share the port.
std::string OwnAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.43." + std::to_string((pid >> 8) % 256) + "." + std::to_string(1 + pid % 254);
}

// Runs the host program to its end; its exit status, or -1.
int RunHost(const std::vector<std::string> &arguments) {
  std::vector<char *> argv{const_cast<char *>(SDNP_HOST)};
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(SDNP_HOST, argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(HostProcesses, EachProcessDrawsItsOwnNumbers) {
  const std::string address = OwnAddress();
  UdpPeer device(address, sdnp::kDefaultPort);
  std::set<uint16_t> queries, syncs;
  for (int run = 0; run < 3; ++run) {
    device.Run([](UdpPeer &p) {
      p.ServeQuery(10000);
      p.ServeSync(10000);
      p.ServeRequest("00/00/00/00/00/", 10000);
    });
    EXPECT_EQ(RunHost({address, "status"}), 0) << "run " << run;
    device.Join();
  }
  const auto frames = device.frames();
  for (const auto &f : frames) {
    if (f.opcode == sdnp::kQry) queries.insert(f.fsn);
    if (f.opcode == sdnp::kSyn) syncs.insert(f.fsn);
  }
  ASSERT_EQ(device.frames(sdnp::kReq).size(), 3u);
  // Three draws from 32768 numbers all alike by chance: once in a billion runs.
  EXPECT_GT(queries.size(), 1u);
  EXPECT_GT(syncs.size(), 1u);
  for (uint16_t n : syncs) EXPECT_LT(n, 32768u);
}

}  // namespace
}  // namespace korvane::testing
