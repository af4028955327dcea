// Whole documents against the virtual device korvane-emu, over its pseudo-terminal and over
// SDNP on a loopback address of its own, into a temporary archive.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <tuple>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/out_string.h"
#include "emulator/model/device_model.h"
#include "emulator/model/signer.h"
#include "fixtures/emulator_process.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/auto_flow.h"
#include "signing_fixture.h"

#ifdef KORVANE_EMU

namespace korvane::testing {
namespace {

constexpr const char *kClock = "2009-04-07 10:11:12";  // date word 070409, time 101112
constexpr const char *kSerial = "KRV0000001";

// Every test has its own addresses (serial runs take .2n, SDNP runs .2n+1), so that
// suites run side by side never meet on one.
std::string DeviceAddress(int test, bool network) { return "127.0.70." + std::to_string(20 + 2 * test + network); }

std::string DocumentName(int daily, const char *suffix, const char *serial = kSerial) {
  return std::string(serial) + "0904070001" + signing::Padded(daily, 4) + suffix;
}

class ArchiveAgainstTheDevice : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetLibraryState();
    UseShortTimeouts();
    // Another process answers: give it the line's real patience.
    MutableTiming().reply_start_ms = 1000;
    MutableTiming().command_ack_ms = 1000;
    MutableTiming().enquiry_answer_ms = 500;
    MutableTiming().sdnp_request_ms = 500;
    MutableTiming().signing_wait_ms = 3000;
    boxes_ = &CatchMessageBoxes();
  }
  void TearDown() override {
    VCloseSerial(Network() ? 0 : 1);
    ResetLibraryState();
  }
  bool Network() const { return GetParam(); }
  int16_t Port() const { return Network() ? 0 : 1; }

  // Starts the device and opens the link to it the way a till does.
  void Start(int test, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--fixed-clock", kClock, "--control", control_.path() + "/control"};
    if (Network()) {
      arguments.push_back("--udp");
      arguments.push_back(DeviceAddress(test, true));
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    device_ = std::make_unique<EmulatorProcess>(KORVANE_EMU, arguments);
    ASSERT_TRUE(device_->running()) << device_->ErrorOutput();
    KorvaneSetPortPath(1, device_->line_path().c_str());
    ConnType(Network() ? 1 : 0, DeviceAddress(test, true).c_str());
    ASSERT_EQ(VOpenSerial(Port()), 1);
  }
  std::string Control(const std::string &line) { return EmulatorControl(control_.path() + "/control", line); }

  // One document through the automatic flow; its signature line.
  std::string SignDocument(const std::vector<std::string> &blocks, ResultCode expected = 0) {
    OutString line("");
    EXPECT_EQ(AutoStartSignatureBlock(Port(), Root().c_str(), 0), 0);
    for (const std::string &block : blocks) EXPECT_EQ(AutoSendBlock(0, block.c_str(), 0, 0), 0);
    EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), expected);
    return line.str();
  }
  // The five words of the device's last signature.
  std::vector<std::string> LastSigned() {
    OutString total, daily, date, time, signature;
    EXPECT_EQ(LastSignature(0, 0, total.out(), daily.out(), date.out(), time.out(), signature.out()), 0);
    return {total.str(), daily.str(), date.str(), time.str(), signature.str()};
  }

  std::string Root() const { return root_.path(); }
  std::string Day() const { return root_.path() + "/Z0001/"; }

  TempFolder control_, root_;
  std::unique_ptr<EmulatorProcess> device_;
  std::vector<ShownBox> *boxes_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(BothLinks, ArchiveAgainstTheDevice, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Sdnp" : "Serial"; });

TEST_P(ArchiveAgainstTheDevice, DocumentsSignedInSeveralBlocksLandWithTheirSignatureLines) {
  Start(0);
  const std::vector<std::string> first{"RECEIPT 0001\r\n", "\xC1\xD1\xD4\xCF\xD3 2,50\r\n", "TOTAL 2,50\r\n"};
  const std::string line1 = SignDocument(first);
  const std::vector<std::string> last = LastSigned();
  EXPECT_EQ(line1, last[4] + " 0001 00000001 0904071011 " + kSerial);
  const std::string line2 = SignDocument({"RECEIPT 0002"});

  EXPECT_EQ(FolderEntries(Day()), (std::vector<std::string>{DocumentName(1, "_a.txt"), DocumentName(1, "_b.txt"),
                                                            DocumentName(2, "_a.txt"), DocumentName(2, "_b.txt")}));
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(1, "_a.txt")), first[0] + first[1] + first[2]);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(1, "_b.txt")), line1);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(2, "_a.txt")), "RECEIPT 0002");
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(2, "_b.txt")), line2);
  EXPECT_TRUE(boxes_->empty());
}

TEST_P(ArchiveAgainstTheDevice, WholeFilesAreSignedAndFiledByteForByte) {
  Start(1);
  TempFolder source;
  std::string bytes;
  for (int i = 0; bytes.size() < 1300; ++i)
    bytes += "LINE " + std::to_string(i) + " \xC5\xCB\xCB\xC7\xCD\xC9\xCA\xC1\r\n";  // ΕΛΛΗΝΙΚΑ
  WriteWholeFile(source.path() + "/invoice.txt", bytes);
  OutString line("");
  ASSERT_EQ(AutoSendSignatureFile(0, (source.path() + "/invoice.txt").c_str(), Day().c_str(), 0, line.out(), 0), 0);
  EXPECT_EQ(line.str(), LastSigned()[4] + " 0001 00000001 0904071011 " + kSerial);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(1, "_a.txt")), bytes);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(1, "_b.txt")), line.str());
}

// The device signs before the library sees its serial: the line comes back and the document is
// kept under a safe name, never "refused".
TEST_P(ArchiveAgainstTheDevice, AnUnsafeDeviceSerialStillHandsBackTheSignedLine) {
  Start(2, {"--serial-number", "..KRV"});
  const std::string line = SignDocument({"DOC"}, result::kArchiveWriteFailed);
  EXPECT_EQ(line, LastSigned()[4] + " 0001 00000001 0904071011 ..KRV");
  std::vector<std::string> kept = FolderEntries(Day());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(ReadWholeFile(Day() + kept[0]), "DOC");
  EXPECT_EQ(ReadWholeFile(Day() + kept[1]), line);

  TempFolder source;
  WriteWholeFile(source.path() + "/f.txt", "FILE");
  OutString file_line;
  EXPECT_EQ(AutoSendSignatureFile(0, (source.path() + "/f.txt").c_str(), source.path().c_str(), 0, file_line.out(), 0),
            result::kArchiveWriteFailed);
  EXPECT_EQ(file_line.str(), LastSigned()[4] + " 0002 00000002 0904071011 ..KRV");
  kept = FolderEntries(source.path());
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], "f.txt");
  EXPECT_EQ(ReadWholeFile(source.path() + "/" + kept[1]), "FILE");
  EXPECT_EQ(ReadWholeFile(source.path() + "/" + kept[2]), file_line.str());
  EXPECT_EQ(FolderEntries(Root()), (std::vector<std::string>{"Z0001"}));
  EXPECT_EQ(boxes_->size(), 2u);
}

// Whatever order of failures a till meets (a refused start, block or close, each followed by more
// blocks and closes), every document filed is exactly the bytes the device signed: its line's
// signature is the device's signature of the file's bytes.
TEST_P(ArchiveAgainstTheDevice, EveryFiledDocumentIsExactlyWhatTheDeviceSigned) {
  Start(5);
  enum Op { kStart, kSend, kClose };
  struct Step {
    Op op;
    const char *text;   // for kSend
    bool refused;       // the device refuses this step's first command
    ResultCode expected;
  };
  struct Scenario {
    const char *what;
    std::vector<Step> steps;
    const char *filed;  // the document the scenario leaves in the archive, "" for none
  } scenarios[] = {
      {"failed start, then blocks and a close",
       {{kStart, "", true, 25}, {kSend, "AAA", false, result::kNoOpenDocument},
        {kClose, "", false, result::kNoOpenDocument}},
       ""},
      {"failed start, then a document",
       {{kStart, "", true, 25}, {kStart, "", false, 0}, {kSend, "BBB", false, 0}, {kClose, "", false, 0}},
       "BBB"},
      {"failed block, then more blocks",
       {{kStart, "", false, 0}, {kSend, "AAA", false, 0}, {kSend, "BBB", true, 25}, {kSend, "CCC", false, 0},
        {kClose, "", false, 0}},
       "AAACCC"},
      {"failed close, then more blocks and a close",
       {{kStart, "", false, 0}, {kSend, "AAA", false, 0}, {kClose, "", true, 25}, {kSend, "BBB", false, 0},
        {kClose, "", false, 0}},
       "AAABBB"},
      {"failed close, closed again",
       {{kStart, "", false, 0}, {kSend, "DDD", false, 0}, {kClose, "", true, 25}, {kClose, "", false, 0}},
       "DDD"},
      {"filed, then blocks and a close without a start",
       {{kStart, "", false, 0}, {kSend, "EEE", false, 0}, {kClose, "", false, 0},
        {kSend, "FFF", false, result::kNoOpenDocument}, {kClose, "", false, result::kNoOpenDocument}},
       "EEE"},
  };
  std::vector<std::string> expected_documents;
  for (const Scenario &scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    for (const Step &step : scenario.steps) {
      if (step.refused) {
        ASSERT_EQ(Control("refuse 1 25"), "ok");
      }
      OutString line("previous");
      switch (step.op) {
        case kStart:
          EXPECT_EQ(AutoStartSignatureBlock(Port(), Root().c_str(), 0), step.expected);
          break;
        case kSend:
          EXPECT_EQ(AutoSendBlock(0, step.text, 0, 0), step.expected) << step.text;
          break;
        case kClose:
          EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), step.expected);
          if (step.expected != 0) {
            EXPECT_EQ(line.str(), "");  // no earlier line passes for this one
          }
          break;
      }
    }
    if (*scenario.filed) expected_documents.push_back(scenario.filed);
  }

  std::vector<std::string> filed;
  for (std::size_t daily = 1;; ++daily) {
    const std::string document = Day() + DocumentName(static_cast<int>(daily), "_a.txt");
    if (!platform::FileExists(document)) break;
    const std::string bytes = ReadWholeFile(document);
    const std::string line = ReadWholeFile(Day() + DocumentName(static_cast<int>(daily), "_b.txt"));
    EXPECT_EQ(line.substr(0, line.find(' ')), emu::HmacSha1Hex(emu::DeviceConfig{}.hmac_key, bytes)) << bytes;
    filed.push_back(bytes);
  }
  EXPECT_EQ(filed, expected_documents);
  EXPECT_EQ(LastSigned()[0], "5");  // the device signed exactly the documents filed
  EXPECT_TRUE(boxes_->empty());
}

// The device signed a document whose answer the till never read: the next document
// starts anyway, and the unanswered one is kept for the operator.
TEST_P(ArchiveAgainstTheDevice, ASignedButUnfiledDocumentSurvivesTheNextStart) {
  Start(3);
  ASSERT_EQ(AutoStartSignatureBlock(Port(), Root().c_str(), 0), 0);
  ASSERT_EQ(AutoSendBlock(0, "SIGNED, NEVER FILED", 0, 0), 0);
  OutString a, b, c, d, e, f, g;
  ASSERT_EQ(EndSignatureBlock(0, a.out(), b.out(), c.out(), d.out(), e.out(), f.out(), g.out()), 0);
  SignDocument({"NEXT"});
  const std::string kept = signing::MovedAsideDocument();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(ReadWholeFile(kept), "SIGNED, NEVER FILED");
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].caption, kept);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(2, "_a.txt")), "NEXT");
  EXPECT_FALSE(platform::FileExists(Day() + DocumentName(1, "_a.txt")));
}

// A block some earlier program left open must not swallow the next document: the device's
// refusal reaches the library on both links, and the stale block is cancelled first.
TEST_P(ArchiveAgainstTheDevice, AStaleBlockIsCancelledBeforeTheNextDocument) {
  Start(4);
  ASSERT_EQ(BeginSignatureBlock(0, 0), 0);
  ASSERT_EQ(SendBlock(0, "STALE"), 0);
  EXPECT_EQ(BeginSignatureBlock(0, 0), 16);
  const std::string line = SignDocument({"FRESH"});
  EXPECT_EQ(line, LastSigned()[4] + " 0001 00000001 0904071011 " + kSerial);
  EXPECT_EQ(ReadWholeFile(Day() + DocumentName(1, "_a.txt")), "FRESH");
  EXPECT_TRUE(boxes_->empty());
}

// Busy answers on the serial line, where the line itself also retries a busy device.
TEST(ArchiveAgainstABusyDevice, IsWaitedForAndGivenUpOnAfterTheWait) {
  ResetLibraryState();
  UseShortTimeouts();
  MutableTiming().reply_start_ms = 1000;
  MutableTiming().command_ack_ms = 1000;
  MutableTiming().busy_pass_limit = 2;
  MutableTiming().signing_wait_ms = 400;
  TempFolder control, root;
  EmulatorProcess device(KORVANE_EMU, {"--fixed-clock", kClock, "--control", control.path() + "/c"});
  KorvaneSetPortPath(1, device.line_path().c_str());
  OutString line("");
  ASSERT_EQ(AutoStartSignatureBlock(1, root.path().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "WAITED FOR", 0, 0), 0);
  EXPECT_EQ(EmulatorControl(control.path() + "/c", "busy 5"), "ok");
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  EXPECT_EQ(ReadWholeFile(root.path() + "/Z0001/" + DocumentName(1, "_a.txt")), "WAITED FOR");

  ASSERT_EQ(AutoStartSignatureBlock(0, root.path().c_str(), 0), 0);
  EXPECT_EQ(EmulatorControl(control.path() + "/c", "busy 100000"), "ok");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AutoSendBlock(0, "NEVER", 0, 0), result::kBusy);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ReadWholeFile(root.path() + "/Z0001/temp.txt"), "");
  VCloseSerial(1);
  ResetLibraryState();
}

// korvane-emu verify-archive on `root`: its exit status and what it printed.
std::pair<int, std::string> VerifyArchive(const std::string &root) {
  const std::string command = std::string("timeout 60 '") + KORVANE_EMU + "' verify-archive '" + root + "' 2>&1";
  std::FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, "cannot start"};
  std::string out;
  char chunk[512];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The device's own key vouches for every filed document, report and Z file; a changed byte,
// a lost document and a changed closure word are each named.
TEST_P(ArchiveAgainstTheDevice, TheDevicesKeyVerifiesTheWholeArchive) {
  Start(6);
  SignDocument({"RECEIPT 1\r\n", "\xC1\xD1\xD4\xCF\xD3 2,50\r\n"});
  SignDocument({"BINARY \x01\x02\x7F\xFF\r\n"});
  TempFolder source;
  WriteWholeFile(source.path() + "/invoice.txt", std::string(3000, 'I') + "\xC5\r\n");
  OutString line("");
  ASSERT_EQ(AutoSendSignatureFile(0, (source.path() + "/invoice.txt").c_str(), Day().c_str(), 0, line.out(), 0), 0);
  ASSERT_EQ(AutoGetZ(Port(), (Root() + "/").c_str()), 0);
  if (!Network()) {  // reports come over the line only
    ASSERT_EQ(ADHMEZReport(Port(), (Root() + "/reports/").c_str()), 0);
  }
  SignDocument({"NEXT DAY"});

  auto [status, out] = VerifyArchive(Root());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(Network() ? "4 documents, 4 signature lines, 0 reports, 1 Z files checked: 0 mismatches"
                               : "5 documents, 4 signature lines, 1 reports, 1 Z files checked: 0 mismatches"),
            std::string::npos)
      << out;

  std::string changed = ReadWholeFile(Day() + DocumentName(1, "_a.txt"));
  changed[3] ^= 1;
  WriteWholeFile(Day() + DocumentName(1, "_a.txt"), changed);
  std::filesystem::remove(Day() + DocumentName(2, "_a.txt"));
  std::string z_file;
  for (const auto &entry : std::filesystem::directory_iterator(Root()))
    if (entry.path().string().ends_with("_c.txt")) z_file = entry.path().string();
  ASSERT_FALSE(z_file.empty());
  WriteWholeFile(z_file, std::string(40, '0'));

  std::tie(status, out) = VerifyArchive(Root());
  EXPECT_EQ(status, 1) << out;
  for (const std::string &expected :
       {"Z0001/" + DocumentName(1, "_b.txt") + ": line 1: the document beside it does not match this signature",
        "Z0001/" + DocumentName(2, "_b.txt") + ": has no document beside it",
        std::filesystem::path(z_file).filename().string() + ": closure word does not match the day's 3 signatures"}) {
    EXPECT_NE(out.find(expected + "\n"), std::string::npos) << expected << "\n" << out;
  }
  EXPECT_NE(out.find(": 3 mismatches"), std::string::npos) << out;
}

// Archives made by hand with the device's key, each with one fault the check must name.
TEST(VerifyArchive, NamesEachFaultOfAHandMadeArchive) {
  const std::string key = emu::DeviceConfig{}.hmac_key;
  const auto line = [&](const std::string &document, int daily) {
    return emu::HmacSha1Hex(key, document) + " " + signing::Padded(daily, 4) + " 0000000" +
           std::to_string(daily) + " 0904071011 " + kSerial;
  };
  const auto word = [&](std::vector<std::string> documents) {
    std::string day = "Z0001";
    for (const auto &document : documents) day += emu::HmacSha1Hex(key, document);
    return emu::HmacSha1Hex(key, day);
  };
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
    std::string expected;                                    // a line of the output; empty: all verify
  };
  const std::string d1 = "Z0001/" + DocumentName(1, ""), d2 = "Z0001/" + DocumentName(2, ""),
                    d3 = "Z0001/" + DocumentName(3, "");
  const std::string z = std::string(kSerial) + "09040710110001_c.txt";
  const std::vector<Case> cases{
      {"a whole day", {{d1 + "_a.txt", "A"}, {d1 + "_b.txt", line("A", 1)}, {d2 + "_a.txt", "B"},
                       {d2 + "_b.txt", line("B", 2)}, {z, word({"A", "B"})}}, ""},
      {"a gap in the day", {{d1 + "_a.txt", "A"}, {d1 + "_b.txt", line("A", 1)}, {d3 + "_a.txt", "C"},
                            {d3 + "_b.txt", line("C", 3)}, {z, word({"A", "C"})}},
       z + ": closure 1: daily numbers 2 are not in the archive, closure word not checked"},
      {"one number signed twice", {{d1 + "_a.txt", "A"}, {d1 + "_b.txt", line("A", 1)}, {d2 + "_a.txt", "B"},
                                   {d2 + "_b.txt", line("B", 1)}},
       d2 + "_b.txt line 1: closure 1 daily number 1 is also signed in " + d1 + "_b.txt line 1"},
      {"the name and the line disagree", {{d2 + "_a.txt", "B"}, {d2 + "_b.txt", line("B", 1)}},
       d2 + "_b.txt: line 1 gives daily number 1, the name 2"},
      {"no signature line", {{d1 + "_a.txt", "A"}, {d1 + "_b.txt", "A SIGNATURE"}},
       d1 + "_b.txt: line 1 is not a signature line"},
      {"a document without its line", {{d1 + "_a.txt", "A"}}, d1 + "_a.txt: has no signature file"},
      {"a report changed", {{"r/R_a.txt", "Z REPORT\r\nX\r\n"},
                            {"r/R_b.txt", emu::HmacSha1Hex(key, "Z REPORT\nY\n") + " 0904071011 0001"}},
       "r/R_a.txt: report does not match its signature"},
  };
  for (const Case &c : cases) {
    TempFolder root;
    for (const auto &[path, content] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(root.path() + "/" + path).parent_path());
      WriteWholeFile(root.path() + "/" + path, content);
    }
    const auto [status, out] = VerifyArchive(root.path());
    EXPECT_EQ(status, c.expected.empty() ? 0 : 1) << c.what << "\n" << out;
    if (!c.expected.empty()) {
      EXPECT_NE(out.find(c.expected + "\n"), std::string::npos) << c.what << "\n" << out;
    }
  }
  EXPECT_EQ(VerifyArchive("/nonexistent-archive-root").first, 2);
}

// After the device lost the open day's working memory, each filed document is signed again:
// its signature file gains a line, and a signature file that went missing starts with the header.
TEST(ArchiveAfterTheDevicesReset, ReSigningAddsLinesToTheSignatureFiles) {
  ResetLibraryState();
  UseShortTimeouts();
  MutableTiming().reply_start_ms = 1000;
  MutableTiming().command_ack_ms = 1000;
  TempFolder root, kept;
  const std::string day = root.path() + "/Z0001/";
  std::vector<std::string> lines;
  {
    EmulatorProcess device(KORVANE_EMU, {"--fixed-clock", kClock});
    KorvaneSetPortPath(1, device.line_path().c_str());
    for (const char *text : {"FIRST", "SECOND"}) {
      OutString line("");
      ASSERT_EQ(AutoStartSignatureBlock(1, root.path().c_str(), 0), 0);
      ASSERT_EQ(AutoSendBlock(0, text, 0, 0), 0);
      ASSERT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
      lines.push_back(line.str());
    }
    VCloseSerial(1);
    ASSERT_EQ(device.Stop(SIGTERM), 0);
    std::filesystem::copy_file(device.state_path(), kept.path() + "/device.state");
  }
  std::filesystem::remove(day + DocumentName(2, "_b.txt"));

  EmulatorProcess device(KORVANE_EMU,
                         {"--fixed-clock", kClock, "--cmos-reset", "--state", kept.path() + "/device.state"});
  KorvaneSetPortPath(1, device.line_path().c_str());
  OutString untouched;
  ASSERT_EQ(AutoStartSignatureBlock(1, root.path().c_str(), 1), 0);
  ASSERT_EQ(AutoSendBlock(0, ReadWholeFile(day + DocumentName(1, "_a.txt")).c_str(), 0, 0), 0);
  ASSERT_EQ(AutoEndSignatureBlock(0, untouched.out(), 1), 0);
  ASSERT_EQ(AutoSendSignatureFile(0, (day + DocumentName(2, "_a.txt")).c_str(), day.c_str(), 0, untouched.out(), 1), 0);
  EXPECT_EQ(untouched.str(), "unchanged");

  // The device signs the same bytes with the same signature; only the moment could differ.
  EXPECT_EQ(ReadWholeFile(day + DocumentName(1, "_b.txt")), lines[0] + "\r\n" + lines[0]);
  EXPECT_EQ(ReadWholeFile(day + DocumentName(2, "_b.txt")),
            std::string(signing::RecoveryHeader()) + "\r\n" + lines[1]);
  EXPECT_EQ(FolderEntries(day).size(), 4u);  // two documents and their signature files
  const auto [status, out] = VerifyArchive(root.path());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("2 documents, 3 signature lines"), std::string::npos) << out;
  VCloseSerial(1);
  ResetLibraryState();
}

}  // namespace
}  // namespace korvane::testing

#endif  // KORVANE_EMU
