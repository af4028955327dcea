// A signer killed (SIGKILL) in the middle of its work: every document it filed is intact,
// byte for byte with its signature line, and the one it was signing is at most in temp.txt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sign_loop_document.h"
#include "testing/library_reset.h"
#include "z_fixture.h"

namespace korvane::testing {
namespace {

// The signer as a child process whose stdout we read line by line.
class Signer {
 public:
  Signer(const std::string &device, const std::string &root, long first) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string first_text = std::to_string(first);
      ::execl(SIGN_LOOP, SIGN_LOOP, device.c_str(), root.c_str(), first_text.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    read_ = out[0];
  }
  ~Signer() {
    Kill();
    if (read_ >= 0) ::close(read_);
  }
  // The next line it printed; empty after timeout_ms or at its end.
  std::string ReadLine(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      using std::chrono::milliseconds;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{read_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t n = ::read(read_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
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

// The number in a document's first line ("DOCUMENT 000042"), or -1.
long DocumentNumber(const std::string &bytes) {
  if (bytes.rfind("DOCUMENT ", 0) != 0 || bytes.size() < 15) return -1;
  return std::atol(bytes.substr(9, 6).c_str());
}

bool IsPrefixOfItsDocument(const std::string &bytes) {
  if (bytes.empty()) return true;
  const long n = DocumentNumber(bytes);
  return n >= 0 && Document(n).compare(0, bytes.size(), bytes) == 0;
}

std::string Stem(const std::string &line) {
  std::istringstream words(line);
  std::string signature, daily;
  words >> signature >> daily;
  return std::string(kSerial) + kDeviceDate + "0001" + daily;
}

// The signature line of the day's signature `daily` as the device itself tells it.
std::string DeviceLine(int daily) {
  BSTR w[5];
  for (BSTR &b : w) b = SysAllocStringByteLen("", 0);
  const uint16_t code = LastSignature(1, static_cast<int16_t>(daily), &w[0], &w[1], &w[2], &w[3], &w[4]);
  char line[160] = {};
  if (code == 0)
    std::snprintf(line, sizeof line, "%s %04d %08ld %s%.4s %s", w[4], daily, std::atol(w[0]), kDeviceDate, w[3],
                  kSerial);
  for (BSTR b : w) SysFreeString(b);
  return line;
}

TEST(KilledSignerTest, FiledDocumentsSurviveAKillInTheMiddleOfSigning) {
  TempFolder folder;
  EmulatorProcess device(KORVANE_EMU, {"--serial-number", kSerial, "--fixed-clock", kMoment});
  ASSERT_TRUE(device.running()) << device.ErrorOutput();
  const std::string root = folder.path() + "/archive/";
  const std::string day = root + "Z0001/";
  std::filesystem::create_directory(root);

  std::map<long, std::string> filed;  // document number -> the line the signer reported
  std::mt19937 random(20040105);
  for (int round = 0; round < 4; ++round) {
    Signer signer(device.line_path(), root, 1000L * (round + 1));
    // Let it file a few, then kill it a random moment later: in a block, a close or a filing.
    for (int i = 0; i < 2 + round; ++i) {
      const std::string line = signer.ReadLine(5000);
      ASSERT_FALSE(line.empty()) << "round " << round;
      std::istringstream words(line);
      std::string word;
      long n = 0;
      words >> word >> n;
      std::getline(words >> std::ws, filed[n]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    signer.Kill();
    // The device may still be answering the dead signer's last command; a till restarts in
    // seconds, not microseconds: let that answer land before the next one opens the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // What it reported before it died was filed too.
    for (std::string line; !(line = signer.ReadLine(50)).empty();) {
      std::istringstream words(line);
      std::string word;
      long n = 0;
      words >> word >> n;
      std::getline(words >> std::ws, filed[n]);
    }
  }

  ResetLibraryState();
  UseShortTimeouts();
  MutableTiming().reply_start_ms = 1000;
  KorvaneSetPortPath(1, device.line_path().c_str());

  // Every document reported filed is there, byte for byte, with its line.
  for (const auto &[n, line] : filed) {
    EXPECT_EQ(ReadWholeFile(day + Stem(line) + "_a.txt"), Document(n)) << n;
    EXPECT_EQ(ReadWholeFile(day + Stem(line) + "_b.txt"), line) << n;
  }
  // Whatever else is there is whole or a beginning of a document, never anything garbled.
  int temporary = 0;
  for (const std::string &name : FolderEntries(day)) {
    const std::string bytes = ReadWholeFile(day + name);
    if (name.size() > 6 && name.substr(name.size() - 6) == "_a.txt") {
      EXPECT_EQ(bytes, Document(DocumentNumber(bytes))) << name;
    } else if (name.size() > 6 && name.substr(name.size() - 6) == "_b.txt") {
      // Killed before its line was written, or with the line the device gave that signature.
      if (!bytes.empty()) {
        EXPECT_EQ(bytes, DeviceLine(std::atoi(name.substr(name.size() - 10, 4).c_str()))) << name;
      }
    } else if (name == "temp.txt" || name.rfind("unfiled-", 0) == 0) {
      temporary += name == "temp.txt";
      EXPECT_TRUE(IsPrefixOfItsDocument(bytes)) << name << ": " << bytes;
    } else {
      ADD_FAILURE() << "unexpected file " << name;
    }
  }
  EXPECT_LE(temporary, 1);
  EXPECT_GE(filed.size(), 14u);
  ResetLibraryState();
}

}  // namespace
}  // namespace korvane::testing
