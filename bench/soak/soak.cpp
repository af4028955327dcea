// The soak: a point-of-sale program (soak_signer) signs documents through the automatic flow,
// over the serial line and over SDNP in turn, while the virtual device injects faults at random
// and the program itself is killed (SIGKILL) and started again at random moments. At the end
// every signature the device issued must be in the archive: filed with its line, or kept as an
// unfiled document whose bytes the device signed. Nothing may be lost, and every filed document
// must verify against the device's key.
//
//   soak DOCUMENTS SEED
//
// Exit 0 only when lost = 0, no line names a signature the device never issued, and
// verify-archive passes.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/model/device_store.h"
#include "emulator/model/signer.h"
#include "fixtures/emulator_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvane::testing::EmulatorControl;
using korvane::testing::EmulatorProcess;
using korvane::testing::TempFolder;

// The signing program as a child, its stdout read line by line.
class Signer {
 public:
  explicit Signer(const std::vector<std::string> &arguments) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(SOAK_SIGNER));
      for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(SOAK_SIGNER, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    read_ = out[0];
  }
  ~Signer() {
    Kill();
    if (read_ >= 0) ::close(read_);
  }
  Signer(const Signer &) = delete;
  Signer &operator=(const Signer &) = delete;

  // Lines printed within timeout_ms (maybe none); nullopt once the program has ended.
  std::optional<std::vector<std::string>> Read(int timeout_ms) {
    pollfd p{read_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(read_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1)) {
      lines.push_back(buffer_.substr(0, end));
    }
    return lines;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  std::string buffer_;
};

std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The faults the device injects, each for a while; the soak never tells the signer.
std::string RandomFault(std::mt19937_64 &random) {
  auto pick = [&](int low, int high) { return std::to_string(low + static_cast<int>(random() % (high - low + 1))); };
  switch (random() % 12) {
    case 0: return "busy " + pick(1, 30);
    case 1: return "refuse " + pick(1, 2) + " " + (random() % 2 ? "25" : "28");  // e.g. a refused close
    case 2: return "corrupt-every " + pick(2, 6);
    case 3: return "pause-in-frame " + pick(50, 400);
    case 4: return "drop-every " + pick(3, 8);
    case 5: return "nak-every " + pick(2, 5);
    case 6: return "rst-every " + pick(3, 8);
    case 7: return "latency " + pick(10, 200);
    default: return "clear";
  }
}

struct Counts {
  long attempted = 0, answered_filed = 0, answered_failed = 0;
  std::map<std::string, long> failures;  // "<step> <code>"
};

void Take(const std::vector<std::string> &lines, Counts *counts, long *next) {
  for (const std::string &line : lines) {
    std::istringstream words(line);
    std::string what;
    long n = -1;
    words >> what >> n;
    if (what == "attempt") {
      ++counts->attempted;
      *next = n + 1;
    } else if (what == "filed") {
      ++counts->answered_filed;
    } else if (what == "failed") {
      ++counts->answered_failed;
      std::string step, code;
      words >> step >> code;
      ++counts->failures[step + " " + code];
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: soak DOCUMENTS SEED\n");
    return 2;
  }
  const long documents = std::atol(argv[1]);
  const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(seed);
  const std::string address = "127.0.91." + std::to_string(2 + seed % 250);

  TempFolder work, archive;
  const std::string control = work.path() + "/control";
  EmulatorProcess device(KORVANE_EMU, {"--udp", address, "--control", control});
  if (!device.running()) {
    std::fprintf(stderr, "soak: the virtual device did not start: %s\n", device.ErrorOutput().c_str());
    return 1;
  }

  Counts counts;
  long next = 0, runs = 0, kills = 0, faults = 0;
  const auto started = Clock::now();
  while (next < documents && runs < documents * 10 + 10) {
    ++runs;
    const bool network = random() % 2;
    const long count = std::min<long>(documents - next, 1 + static_cast<long>(random() % 20));
    Signer signer({network ? "--net" : "--device", network ? address : device.line_path(), archive.path(),
                   std::to_string(seed), std::to_string(next), std::to_string(count)});
    // Most runs end in a kill somewhere between two documents or in the middle of one.
    const bool kill = random() % 5 != 0;
    const auto kill_at = Clock::now() + std::chrono::milliseconds(50 + random() % 1500);
    for (;;) {
      const auto lines = signer.Read(100);
      if (!lines) break;
      Take(*lines, &counts, &next);
      if (random() % 20 == 0) {
        EmulatorControl(control, RandomFault(random));
        ++faults;
      }
      if (kill && Clock::now() >= kill_at) {
        signer.Kill();
        ++kills;
        break;
      }
    }
  }
  // One last document on a quiet device takes care of whatever the last kill left.
  EmulatorControl(control, "clear");
  {
    Signer signer({"--device", device.line_path(), archive.path(), std::to_string(seed), std::to_string(next), "1"});
    while (const auto lines = signer.Read(1000)) Take(*lines, &counts, &next);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (device.Stop(SIGTERM) != 0) {
    std::fprintf(stderr, "soak: the virtual device did not stop cleanly: %s\n", device.ErrorOutput().c_str());
    return 1;
  }

  // What the device says it signed, by signature.
  const korvane::emu::DeviceConfig config;
  const auto stored = korvane::emu::LoadDevice(config, device.state_path());
  if (!stored.ok()) {
    std::fprintf(stderr, "soak: cannot read the device's state: %s\n", stored.error.c_str());
    return 1;
  }
  std::map<std::string, int> signed_by_device;
  for (const auto &record : stored.state.day_signatures) ++signed_by_device[record.signature];

  // What the archive holds: lines of filed and safely kept documents, and documents kept without
  // a line (a close whose answer never came), by the signature of their bytes.
  std::map<std::string, int> lines, unfiled_documents;
  long filed = 0, kept_unnamed = 0;
  for (const auto &entry : fs::recursive_directory_iterator(archive.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const auto ends = [&](const std::string &end) {
      return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (ends("_a.txt")) ++filed;
    if (ends("_a.unfiled")) ++kept_unnamed;
    if (ends("_b.txt") || ends("_b.unfiled")) {
      std::istringstream words(ReadAll(entry.path()));
      std::string signature;
      words >> signature;
      ++lines[signature];
    }
    if (name.rfind("unfiled-", 0) == 0 || name == "temp.txt") {
      ++unfiled_documents[korvane::emu::HmacSha1Hex(config.hmac_key, ReadAll(entry.path()))];
    }
  }
  long with_line = 0, without_line = 0, lost = 0, phantom = 0;
  for (auto &[signature, times] : signed_by_device) {
    for (; times > 0; --times) {
      if (lines[signature] > 0) {
        --lines[signature];
        ++with_line;
      } else if (unfiled_documents[signature] > 0) {
        --unfiled_documents[signature];
        ++without_line;
      } else {
        ++lost;
        std::printf("lost: the device signed %s, the archive has neither its line nor its document\n",
                    signature.c_str());
      }
    }
  }
  for (const auto &[signature, left] : lines) {
    if (left > 0) {
      phantom += left;
      std::printf("phantom: a line carries %s, which the device never issued\n", signature.c_str());
    }
  }

  // Every filed document against the device's key, independently of the library.
  const std::string verify = std::string(KORVANE_EMU) + " verify-archive '" + archive.path() + "' 2>&1";
  std::FILE *pipe = ::popen(verify.c_str(), "r");
  std::string report;
  if (pipe) {
    char chunk[512];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) report.append(chunk, got);
  }
  const int status = pipe ? ::pclose(pipe) : -1;
  const bool verified = status == 0;
  long verified_documents = 0;
  if (verified) {
    const std::size_t summary = report.rfind('\n', report.size() - 2);
    verified_documents = std::atol(report.c_str() + (summary == std::string::npos ? 0 : summary + 1));
  } else {
    std::printf("verify-archive:\n%s", report.c_str());
  }

  std::printf("soak (seed %llu): %ld runs, %ld killed, %ld fault lines\n", static_cast<unsigned long long>(seed),
              runs, kills, faults);
  std::printf("  documents attempted        %ld (%ld answered filed, %ld failed:", counts.attempted,
              counts.answered_filed, counts.answered_failed);
  for (const auto &[what, times] : counts.failures) std::printf(" %s x%ld", what.c_str(), times);
  std::printf(")\n");
  std::printf("  signed by the device       %lld\n", stored.state.total_signatures);
  std::printf("  filed (_a.txt)             %ld\n", filed);
  std::printf("  verified by verify-archive %ld%s\n", verified_documents, verified ? "" : " (FAILED)");
  std::printf("  kept under a safe name     %ld\n", kept_unnamed);
  std::printf("  unfiled, accounted for     %ld (signed, document kept without its line)\n", without_line);
  std::printf("  lost                       %ld\n", lost);
  std::printf("  lines the device never signed %ld\n", phantom);
  std::printf("  documents per second       %.1f\n", static_cast<double>(with_line + without_line) / seconds);
  return lost == 0 && phantom == 0 && verified && with_line == filed + kept_unnamed ? 0 : 1;
}
