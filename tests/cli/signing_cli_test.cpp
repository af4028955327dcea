// The korvane tool's signing and archive subcommands end to end: a real process signing on
// the virtual device over its pseudo-terminal, files in a temporary archive.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "fixtures/emulator_process.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere in text.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The whole file as bytes; a file that cannot be opened reads as empty.
std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with these bytes exactly; no newline is added.
void Write(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The value of "key: value" in a person's output.
std::string Field(const std::string &out, const std::string &key) {
  // A missing key gives an empty string; a value on the last line with no newline runs to the end
  // of the text. For "line: ABC\n" and the key "line", start is 6 and the value is "ABC".
  const std::size_t at = out.find(key + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 2;
  return out.substr(start, out.find('\n', start) - start);
}

// kStem is this serial, then 040105 for the fixed clock's day, then 0001 for the open day's Z
// number.
constexpr const char *kSerial = "KRV0007177";
constexpr const char *kStem = "KRV00071770401050001";  // serial, YYMMDD, Z of the open day

// The device keeps its state in a file inside the test's temporary folder, so a restart of the
// device process finds its memory again.
class SigningCliTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--serial-number", kSerial, "--fixed-clock", "2004-01-05 09:07:03",
                                     "--state",         state_};
    args.insert(args.end(), extra.begin(), extra.end());
    device_ = std::make_unique<EmulatorProcess>(KORVANE_EMU, args);
    ASSERT_TRUE(device_->running()) << device_->ErrorOutput();
  }
  // The device forgets the open day's signatures.
  void ResetWorkingMemory() {
    device_->Stop(SIGTERM);
    Start({"--cmos-reset"});
  }
  CliRun Korvane(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", device_->line_path()});
    return RunCli(args);
  }
  std::string Ok(std::vector<std::string> args) {
    const CliRun run = Korvane(args);
    EXPECT_EQ(run.exit_code, 0) << args[0] << ": " << run.err << run.out;
    return run.out;
  }
  std::string Path(const std::string &name) const { return folder_.path() + "/" + name; }
  // The folder under the archive for Z 1, where the open day's documents are filed.
  std::string Day() const { return Path("archive/Z0001/"); }

  TempFolder folder_;
  std::string state_ = folder_.path() + "/device.state";
  std::unique_ptr<EmulatorProcess> device_;
};

TEST_F(SigningCliTest, SignFilesTheDocumentAndPrintsItsLine) {
  Write(Path("head.txt"), "RECEIPT 1\r\n");
  Write(Path("body.txt"), std::string(700, 'X') + "\r\nTOTAL 7.00\r\n");
  // The archive root need not exist: the tool makes it.
  const std::string out = Ok({"sign", "--archive", Path("archive"), Path("head.txt"), Path("body.txt")});
  const std::string line = Field(out, "line");
  // 76 characters: a 40-character signature, then " 0001 00000001 0401050907 KRV0007177" (36
  // characters), giving daily number 1, total 1, the date and time as YYMMDDHHMM, and the serial
  // number.
  ASSERT_EQ(line.size(), 76u) << out;
  EXPECT_EQ(line.substr(40), " 0001 00000001 0401050907 KRV0007177");
  EXPECT_EQ(Field(out, "blocks"), "2");
  EXPECT_EQ(Field(out, "document"), Day() + kStem + "0001_a.txt");
  // _a.txt holds the document exactly as it was signed, and _b.txt holds its signature line.
  EXPECT_EQ(Read(Day() + kStem + "0001_a.txt"), Read(Path("head.txt")) + Read(Path("body.txt")));
  EXPECT_EQ(Read(Day() + kStem + "0001_b.txt"), line);

  // Standard input, typed UTF-8 text signed in Windows-1253.
  Write(Path("greek.txt"), "ΚΑΦΕΣ 2.00\n");
  // Built as a shell command because RunCli always gives the child an empty stdin, and this case
  // reads the document from stdin.
  const std::string command = std::string("'") + KORVANE_CLI + "' --json --device '" + device_->line_path() +
                              "' sign --utf8 --archive '" + Path("archive") + "' < '" + Path("greek.txt") +
                              "' > '" + Path("out.json") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string json = Read(Path("out.json"));
  EXPECT_TRUE(Has(json, "{\"command\":\"sign\",\"result\":0,\"line\":\"")) << json;
  // The daily number moves on to 0002 for the second document of the day.
  EXPECT_TRUE(Has(json, "\"document\":\"" + Day() + kStem + "0002_a.txt\"")) << json;
  EXPECT_EQ(Read(Day() + kStem + "0002_a.txt"), "\xCA\xC1\xD6\xC5\xD3 2.00\n");
}

TEST_F(SigningCliTest, SignTellsOfADocumentLeftUnfiledAndWhatTheDeviceSignedLast) {
  Write(Path("a.txt"), "DOCUMENT A\r\n");
  Write(Path("b.txt"), "DOCUMENT B\r\n");
  Write(Path("c.txt"), "DOCUMENT C\r\n");
  Ok({"sign", "--archive", Path("archive"), Path("a.txt")});
  // The device signed A but its answer was lost: A never left temp.txt.
  fs::rename(Day() + kStem + "0001_a.txt", Day() + "temp.txt");
  fs::remove(Day() + kStem + "0001_b.txt");
  Write(Day() + "temp.txt.closing", "");  // its close had gone out

  const CliRun run = Korvane({"--json", "sign", "--archive", Path("archive"), Path("b.txt")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The tool moves the leftover to unfiled-* and reports that the device's last signature (total
  // 1, daily 1) is newer than any filed document.
  EXPECT_TRUE(Has(run.out, "\"unfiled\":{\"moved_to\":\"" + Day() + "unfiled-")) << run.out;
  EXPECT_TRUE(Has(run.out, "\"device_last_signature\":{\"total\":\"1\",\"daily\":\"1\",")) << run.out;
  EXPECT_TRUE(Has(run.out, "\"last_filed_document\":\"none\",\"signed_after_last_filed\":true")) << run.out;
  std::vector<std::string> moved;
  for (const auto &entry : fs::directory_iterator(Day()))
    if (entry.path().filename().string().rfind("unfiled-", 0) == 0) moved.push_back(entry.path().string());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(Read(moved[0]), "DOCUMENT A\r\n");
  // B is filed under daily number 0002, since the device had already counted A as 1.
  EXPECT_EQ(Read(Day() + kStem + "0002_a.txt"), "DOCUMENT B\r\n");

  // A close that went out but that the device never signed: its last signature is a filed one.
  Write(Day() + "temp.txt", "HALF A DOCUM");
  Write(Day() + "temp.txt.closing", "");
  const CliRun second = Korvane({"sign", "--archive", Path("archive"), Path("c.txt")});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(Has(second.out, "last_filed_document: " + std::string(kStem) + "0002_a.txt")) << second.out;
  EXPECT_TRUE(Has(second.out, "signed_after_last_filed: no")) << second.out;
  EXPECT_TRUE(Has(second.err, "moved aside")) << second.err;
}

TEST_F(SigningCliTest, DayEndsWithItsZFileReportFilesAndAListing) {
  Write(Path("a.txt"), "DOCUMENT A\r\n");
  const std::string line = Field(Ok({"sign", "--archive", Path("archive"), Path("a.txt")}), "line");
  // The same bytes signed by sign-file give the same 40-character signature as the archived copy;
  // only the fields after it differ.
  const std::string signed_file = Field(Ok({"sign-file", Path("a.txt"), "--folder", Path("files")}), "line");
  EXPECT_EQ(signed_file.substr(0, 40), line.substr(0, 40));  // the same bytes, the same signature

  const std::string last = Ok({"last-signature"});
  EXPECT_EQ(Field(last, "signature"), line.substr(0, 40));
  // Two signatures so far today: the sign and the sign-file.
  EXPECT_EQ(Field(last, "daily"), "2");

  const std::string z = Ok({"z", "--folder", Path("archive")});
  EXPECT_EQ(Field(z, "z"), "1");
  // The Z file sits at the archive root, named serial + 040105 + 0907 + Z number 0001 + _c.txt,
  // and holds only the closure word.
  const std::string z_file = Path("archive/") + kSerial + "040105" + "0907" + "0001_c.txt";
  EXPECT_EQ(Field(z, "z_file"), z_file);
  EXPECT_EQ(Read(z_file), Field(z, "closure_word"));

  // With --all the Z file is written into a folder that did not have it, and its name is listed.
  const std::string check = Ok({"--json", "check-z", "--folder", Path("zfiles"), "--all"});
  EXPECT_EQ(check, "{\"command\":\"check-z\",\"result\":0,\"written\":[\"" + std::string(kSerial) +
                       "04010509070001_c.txt\"]}\n");

  const std::string report = Ok({"z-report", "--folder", Path("reports")});
  EXPECT_TRUE(Has(report, std::string(kSerial) + "04010509070001_a.txt")) << report;
  EXPECT_TRUE(Has(report, "text: END Z REPORT")) << report;

  // The listing shows each document with its size and, indented beneath it, its signature line,
  // followed by the Z file with its closure word.
  const std::string listing = Ok({"archive", Path("archive")});
  EXPECT_TRUE(Has(listing, "Z0001/\n")) << listing;
  EXPECT_TRUE(Has(listing, std::string(kStem) + "0001_a.txt  12 bytes\n      " + line + "\n")) << listing;
  EXPECT_TRUE(Has(listing, "0001_c.txt  closure " + Field(z, "closure_word"))) << listing;
  const std::string json = Ok({"--json", "archive", Path("archive/Z0001")});
  EXPECT_TRUE(Has(json, "\"documents\":[{\"document\":\"" + std::string(kStem) +
                            "0001_a.txt\",\"bytes\":12,\"signature_lines\":[\"" + line + "\"]}]"))
      << json;
}

// An archive the tool and the device kept checks clean; one made by hand with each fault names it.
TEST_F(SigningCliTest, ArchiveCheckNamesWhatIsOutOfPlace) {
  // Two documents, the day's closure, then one more document: an archive the tool kept by itself
  // must report nothing.
  for (const char *name : {"a.txt", "b.txt"}) {
    Write(Path(name), std::string("DOCUMENT ") + name);
    Ok({"sign", "--archive", Path("archive"), Path(name)});
  }
  Ok({"z", "--folder", Path("archive")});
  Ok({"sign", "--archive", Path("archive"), Path("a.txt")});
  EXPECT_EQ(Ok({"archive", "--check", Path("archive")}), Path("archive") + "/: nothing to report\n");

  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // under the root, content
    std::string finding;
  };
  const std::string line = std::string(40, 'A') + " 0001 00000001 0401050907 " + kSerial;
  // Builds a path under the root; doc(1, 1, "_a.txt") gives "Z0001/KRV0007177040105" + "0001" +
  // "0001" + "_a.txt".
  const auto doc = [](int z, int daily, const char *end) {
    char name[64];
    std::snprintf(name, sizeof name, "Z%04d/%s040105%04d%04d%s", z, kSerial, z, daily, end);
    return std::string(name);
  };
  const std::vector<Case> cases{
      {"document without its line", {{doc(1, 1, "_a.txt"), "A"}}, doc(1, 1, "_a.txt") + ": a document without its signature line"},
      {"line without its document", {{doc(1, 1, "_b.txt"), line}}, doc(1, 1, "_b.txt") + ": a signature line without its document"},
      {"a gap", {{doc(1, 1, "_a.txt"), "A"}, {doc(1, 1, "_b.txt"), line}, {doc(1, 4, "_a.txt"), "D"}, {doc(1, 4, "_b.txt"), line}},
       "Z0001: daily numbers 2, 3 not filed"},
      {"a number twice", {{doc(1, 1, "_a.txt"), "A"}, {doc(1, 1, "_b.txt"), line}, {"Z0001/OTHER04010500010001_a.txt", "B"},
                          {"Z0001/OTHER04010500010001_b.txt", line}},
       "Z0001: daily numbers 1 filed twice"},
      {"moved aside", {{"Z0001/unfiled-20040105T090703Z.txt", "X"}}, "Z0001/unfiled-20040105T090703Z.txt: a document moved aside"},
      {"kept under a safe name", {{"Z0001/unnamed-20040105T090703Z_a.unfiled", "X"}}, "a signed document kept under a safe name"},
      {"a close in doubt", {{"Z0001/temp.txt", "X"}, {"Z0001/temp.txt.closing", ""}}, "Z0001/temp.txt.closing: a close was in doubt"},
      {"a closed day without its Z file", {{"Z0001/x", ""}, {"Z0002/x", ""}}, "Z0001: closed, but its Z file is not in the archive"},
  };
  for (const Case &c : cases) {
    // Each case gets its own root, named by its index in the list: hand-0, hand-1 and so on.
    const std::string root = Path(std::string("hand-") + std::to_string(&c - cases.data()));
    for (const auto &[name, content] : c.files) {
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      Write(root + "/" + name, content);
    }
    const CliRun run = Korvane({"archive", "--check", root});
    // Any finding makes the check exit 1, and the expected finding must appear in stdout.
    EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(Has(run.out, c.finding)) << c.what << "\n" << run.out;
  }
  const CliRun json = Korvane({"--json", "archive", "--check", Path("hand-0")});
  // hand-0 is the first case; in JSON its finding opens the findings list.
  EXPECT_TRUE(Has(json.out, "\"findings\":[\"" + doc(1, 1, "_a.txt"))) << json.out;
}

TEST_F(SigningCliTest, RecoverSignsTheOpenDayAgain) {
  Write(Path("a.txt"), "DOCUMENT A\r\n");
  Write(Path("b.txt"), "DOCUMENT B\r\n");
  const std::string a = Field(Ok({"sign", "--archive", Path("archive"), Path("a.txt")}), "line");
  const std::string b = Field(Ok({"sign", "--archive", Path("archive"), Path("b.txt")}), "line");
  // The device forgets the open day's signatures, while the archive still holds both documents.
  ResetWorkingMemory();

  // recover signs every filed document of the open day again and rewrites each _b.txt.
  const std::string out = Ok({"--json", "recover", "--archive", Path("archive")});
  EXPECT_TRUE(Has(out, "\"signature_files\":[\"" + std::string(kStem) + "0001_b.txt\",\"" + kStem + "0002_b.txt\"]"))
      << out;
  // The same bytes give the same line again, so each signature file ends up holding its original
  // line, CRLF, then the new line.
  EXPECT_EQ(Read(Day() + kStem + "0001_b.txt"), a + "\r\n" + a);
  EXPECT_EQ(Read(Day() + kStem + "0002_b.txt"), b + "\r\n" + b);
  EXPECT_TRUE(Has(Ok({"archive", Day()}), a + "\n      " + a + "\n")) << "both lines listed";

  const CliRun nothing = Korvane({"recover", "--archive", Path("elsewhere")});
  EXPECT_EQ(nothing.exit_code, 1);
  // An archive with no open-day folder makes recover fail with code 65535.
  EXPECT_TRUE(Has(nothing.err, "code 65535: the open day's folder is missing or holds no documents")) << nothing.err;
}

TEST_F(SigningCliTest, RefusalsBeforeAnythingIsSigned) {
  // A document with a NUL byte is refused with code 1004 before the archive folder is even
  // created.
  Write(Path("zero.txt"), std::string("A\0B", 3));
  const CliRun zero = Korvane({"sign", "--archive", Path("archive"), Path("zero.txt")});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_TRUE(Has(zero.err, "code 1004")) << zero.err;
  EXPECT_FALSE(fs::exists(Path("archive")));

  const CliRun missing = Korvane({"sign", "--archive", Path("archive"), Path("missing.txt")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(Has(missing.err, "cannot read " + Path("missing.txt"))) << missing.err;

  // z-report is refused as a usage error over --net, naming the serial line; no device is needed
  // for this.
  const CliRun network = RunCli({"--net", "127.0.71.9", "z-report", "--folder", Path("r")});
  EXPECT_EQ(network.exit_code, 2);
  EXPECT_TRUE(Has(network.err, "serial line only")) << network.err;

  // cancel with nothing open is refused by the device with code 17.
  const CliRun no_block = Korvane({"cancel"});
  EXPECT_EQ(no_block.exit_code, 1);
  EXPECT_TRUE(Has(no_block.err, "code 17")) << no_block.err;
}

}  // namespace
}  // namespace korvane::testing
