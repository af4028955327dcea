// Two programs on one device over SDNP, at once: each gets only its own answers, so every
// document either of them files carries the device's signature of exactly its bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/model/device_model.h"
#include "emulator/model/signer.h"
#include "fixtures/emulator_process.h"

namespace korvane::testing {
namespace {

constexpr const char *kSerial = "KRV0000073";
constexpr long kDocuments = 8;

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A loopback address of this test run's own, so that runs side by side never share the port.
std::string OwnAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.44." + std::to_string((pid >> 8) % 256) + "." + std::to_string(1 + pid % 254);
}

// Starts the host program with its output in a file; its process id.
pid_t StartHost(const std::vector<std::string> &arguments, const std::string &output) {
  std::vector<char *> argv{const_cast<char *>(SDNP_HOST)};
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(output.c_str(), "w", stdout) || !std::freopen((output + ".err").c_str(), "w", stderr))
      ::_exit(126);
    ::execv(SDNP_HOST, argv.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(TwoHosts, EachSignsOnTheSameDeviceAndGetsOnlyItsOwnAnswers) {
  const std::string address = OwnAddress();
  EmulatorProcess device(KORVANE_EMU, {"--udp", address, "--serial-number", kSerial});
  ASSERT_TRUE(device.running()) << device.ErrorOutput();
  const std::string folder = device.folder();
  const std::string lock = folder + "/block.lock";

  struct Host {
    long first;
    std::string root;
    std::string output;
    pid_t pid = -1;
  };
  std::vector<Host> hosts = {{0, folder + "/till-a", folder + "/till-a.out"},
                             {1000, folder + "/till-b", folder + "/till-b.out"}};
  for (Host &h : hosts)
    h.pid = StartHost({address, "sign", h.root, std::to_string(h.first), std::to_string(kDocuments), lock, kSerial},
                      h.output);
  for (Host &h : hosts)
    EXPECT_EQ(Wait(h.pid), 0) << h.root << ": " << ReadWhole(h.output + ".err") << device.ErrorOutput();

  const std::string key = emu::DeviceConfig{}.hmac_key;
  for (const Host &h : hosts) {
    SCOPED_TRACE(h.root);
    std::set<std::string> heads, expected;
    for (long n = h.first; n < h.first + kDocuments; ++n) {
      char head[64];
      std::snprintf(head, sizeof head, "DOCUMENT %06ld", n);
      expected.insert(head);
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(h.root)) {
      const std::string path = entry.path().string();
      if (path.size() < 6 || path.compare(path.size() - 6, 6, "_a.txt") != 0) continue;
      const std::string bytes = ReadWhole(path);
      const std::string line = ReadWhole(path.substr(0, path.size() - 6) + "_b.txt");
      EXPECT_EQ(line.substr(0, line.find(' ')), emu::HmacSha1Hex(key, bytes)) << path;
      heads.insert(bytes.substr(0, bytes.find('\r')));
    }
    EXPECT_EQ(heads, expected);
  }
}

}  // namespace
}  // namespace korvane::testing
