// The korvane tool end to end: a real process driving the virtual device over
// a pseudo-terminal or over SDNP on a loopback address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "fixtures/emulator_process.h"

namespace korvane::testing {
namespace {

// True when part occurs anywhere in text; the tests match fragments of output rather than whole
// outputs wherever the exact text may vary.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each test starts its own virtual device process and runs the tool against it as a separate
// process, so no state carries over from one test to the next.
class CliTest : public ::testing::Test {
 protected:
  // The fixed serial number and clock make the outputs exact: the clock "2004-01-05 09:07:03"
  // reads back as date 05/01/04 and time 09:07:03. Any extra arguments are added after these ones.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--serial-number", "KRV0001234", "--fixed-clock", "2004-01-05 09:07:03"};
    args.insert(args.end(), extra.begin(), extra.end());
    device_ = std::make_unique<EmulatorProcess>(KORVANE_EMU, args);
    // A device that failed to start stops the test here, with the emulator's own error output in
    // the message.
    ASSERT_TRUE(device_->running()) << device_->ErrorOutput();
  }
  void SetUp() override { Start(); }

  // The tool on the virtual device's serial line.
  CliRun Korvane(std::vector<std::string> args) {
    // The device path goes before the caller's arguments, so the global option comes ahead of the
    // subcommand.
    args.insert(args.begin(), {"--device", device_->line_path()});
    return RunCli(args);
  }
  // Runs and expects success; returns stdout.
  std::string Ok(std::vector<std::string> args) {
    // args[0] names the subcommand in the failure message, next to what the tool printed on
    // stderr.
    const CliRun run = Korvane(args);
    EXPECT_EQ(run.exit_code, 0) << args[0] << ": " << run.err;
    return run.out;
  }

  std::unique_ptr<EmulatorProcess> device_;
};

TEST_F(CliTest, IdentityAndClockAreReadReadably) {
  EXPECT_TRUE(Has(Ok({"status"}), "ready: yes"));
  EXPECT_EQ(Ok({"id"}), "id: KRV0001234\n");
  const std::string info = Ok({"info"});
  EXPECT_TRUE(Has(info, "maker: ")) << info;
  EXPECT_TRUE(Has(info, "version: ")) << info;
  EXPECT_EQ(Ok({"clock"}), "date: 05/01/04\ntime: 09:07:03\n");
  // A fresh device has closed no day yet, so its last Z is 0.
  EXPECT_TRUE(Has(Ok({"last-z"}), "last_z: 0\n"));
  EXPECT_EQ(Ok({"display", "--line", "2", "ΚΑΛΗΜΕΡΑ"}), "ok\n");
  // raw prints what the device answered after its status fields; a refusal is a failure.
  EXPECT_EQ(Ok({"raw", "a/"}), "reply: KRV0001234\n");
  // In JSON the reply is a field of its own; for "t/" it is the fixed clock as YYMMDD/HHMMSS, here
  // 050104/090703.
  EXPECT_EQ(Ok({"--json", "raw", "t/"}), "{\"command\":\"raw\",\"result\":0,\"reply\":\"050104/090703\"}\n");
  // The device refuses "R/99/" with code 21; the tool then exits 1 and names the code on stderr.
  const CliRun refused = Korvane({"raw", "R/99/"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(Has(refused.err, "failed with code 21")) << refused.err;
}

TEST_F(CliTest, JsonOutputIsOneDocumentPerRun) {
  EXPECT_EQ(Ok({"--json", "id"}), "{\"command\":\"id\",\"result\":0,\"id\":\"KRV0001234\"}\n");
  // --json is taken after the subcommand as well as before it.
  EXPECT_EQ(Ok({"clock", "--json"}), "{\"command\":\"clock\",\"result\":0,\"date\":\"05/01/04\",\"time\":\"09:07:03\"}\n");
}

TEST_F(CliTest, SetClockMovesTheDevicesClock) {
  Ok({"set-clock", "06/01/2004", "10:20:30"});
  EXPECT_EQ(Ok({"clock"}), "date: 06/01/04\ntime: 10:20:30\n");

  // A day and month without leading zeros are refused with code 1001, and the device's clock is
  // left as the earlier set-clock made it.
  const CliRun short_date = Korvane({"set-clock", "6/1/2004", "10:20:30"});
  EXPECT_EQ(short_date.exit_code, 1);
  EXPECT_TRUE(Has(short_date.err, "code 1001")) << short_date.err;
}

TEST_F(CliTest, HeaderLinesReachTheFiscalMemoryInGreek) {
  // The --mode values pair with the lines in order: mode 2 for the first line and mode 1 for the
  // second, as the record read back below shows.
  Ok({"header", "ΚΑΦΕΝΕΙΟ Ο ΠΑΡΑΔΕΙΣΟΣ", "ΑΘΗΝΑ", "--mode", "2,1"});
  const std::string summary = Ok({"--json", "fm", "summary"});
  EXPECT_TRUE(Has(summary, "\"header_changes\":{\"registered\":1,")) << summary;
  // Record 0 of the header changes holds both lines with their modes, in Greek as they were typed.
  const std::string record = Ok({"--json", "fm", "record", "0", "0"});
  EXPECT_TRUE(Has(record, "{\"mode\":2,\"text\":\"ΚΑΦΕΝΕΙΟ Ο ΠΑΡΑΔΕΙΣΟΣ\"}")) << record;
  EXPECT_TRUE(Has(record, "{\"mode\":1,\"text\":\"ΑΘΗΝΑ\"}")) << record;
}

TEST_F(CliTest, DeviceRefusalsShowTheirTextAndExitNonZero) {
  // Mode 9 is refused with device code 7; stderr carries both the error text and its suggested
  // action.
  const CliRun english = Korvane({"header", "A", "--mode", "9"});
  EXPECT_EQ(english.exit_code, 1);
  EXPECT_TRUE(Has(english.err, "failed with code 7: Printing type bad")) << english.err;
  EXPECT_TRUE(Has(english.err, "Correct the specified printing style")) << english.err;

  // --greek gives the same refusal in Greek.
  const CliRun greek = Korvane({"--greek", "header", "A", "--mode", "9"});
  EXPECT_EQ(greek.exit_code, 1);
  EXPECT_TRUE(Has(greek.err, "Λάθος Τύπος Εκτύπωσης")) << greek.err;

  // Closes the day, so Z 1 exists; asking for closures 5 to 9 then fails with code 21. In JSON the
  // failure goes to stdout, with both the result and its text.
  Ok({"report", "xz", "0", "0"});
  const CliRun json = Korvane({"--json", "report", "z2z", "5", "9"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_TRUE(Has(json.out, "\"result\":21,\"error\":\"Z closure not found\"")) << json.out;
}

TEST_F(CliTest, TaxSetupIsAccepted) {
  EXPECT_EQ(Ok({"vat", "6.50", "13.00", "23.00", "0.00", "36.00"}), "ok\n");
  EXPECT_EQ(Ok({"recstd", "3", "  A/B  "}), "ok\n");
  EXPECT_NE(Korvane({"recstd", "9", "X"}).exit_code, 0);
  EXPECT_NE(Korvane({"vat", "1", "2"}).exit_code, 0);
}

TEST_F(CliTest, ClosureThenReportsAndFiscalMemory) {
  // The closure of the day turns last_z from 0 to 1, and the Z 1 report then succeeds.
  Ok({"report", "xz", "0", "0"});
  EXPECT_TRUE(Has(Ok({"last-z"}), "last_z: 1\n"));
  Ok({"report", "z2z", "1", "1"});
  Ok({"report", "date", "05/01/2004", "05/01/2004"});
  // A period before the fixed clock's day holds no closures and fails with code 13.
  const CliRun empty_period = Korvane({"report", "date", "01/01/2003", "02/01/2003"});
  EXPECT_EQ(empty_period.exit_code, 1);
  EXPECT_TRUE(Has(empty_period.err, "code 13")) << empty_period.err;

  EXPECT_TRUE(Has(Ok({"--json", "fm", "summary"}), "\"z_closures\":{\"registered\":1,"));
  // The second "fm record" argument counts from 0, so record 0 of this kind holds Z 1, dated with
  // the fixed clock.
  const std::string record = Ok({"fm", "record", "3", "0"});
  EXPECT_TRUE(Has(record, "z: 1\n")) << record;
  EXPECT_TRUE(Has(record, "date: 05/01/04\n")) << record;

  const std::string lines = Ok({"fm", "lines"});
  EXPECT_TRUE(Has(lines, "report: ")) << lines;
  const std::string json_lines = Ok({"--json", "fm", "lines"});
  EXPECT_TRUE(Has(json_lines, "\"lines\":[{\"type\":")) << json_lines;
}

// Two closures give z_closures numbers 0 and 1 and no number 2. stderr must stay empty because
// RunCli writes the tool's output to files, not to a terminal.
TEST_F(CliTest, DumpReadsEveryRecordAndShowsNoProgressWhenNotOnATerminal) {
  Ok({"header", "ONE"});
  Ok({"report", "xz", "0", "0"});
  Ok({"report", "xz", "0", "0"});
  const CliRun dump = Korvane({"--json", "fm", "dump"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  EXPECT_TRUE(Has(dump.out, "\"header_changes\":[{\"kind\":\"header_changes\",\"number\":0,")) << dump.out;
  EXPECT_TRUE(Has(dump.out, "\"z_closures\":[{\"kind\":\"z_closures\",\"number\":0,")) << dump.out;
  EXPECT_TRUE(Has(dump.out, "{\"kind\":\"z_closures\",\"number\":1,")) << dump.out;
  EXPECT_FALSE(Has(dump.out, "\"number\":2,")) << dump.out;
}

TEST_F(CliTest, PortThatDoesNotOpenFailsWith999) {
  // No device is started for this path: a port that does not open fails with code 999, and in JSON
  // as result 999.
  const CliRun run = RunCli({"--device", "/nonexistent/tty", "id"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Has(run.err, "code 999")) << run.err;
  const CliRun json = RunCli({"--json", "--device", "/nonexistent/tty", "status"});
  EXPECT_TRUE(Has(json.out, "\"result\":999")) << json.out;
}

TEST_F(CliTest, EmptyNetworkAddressIsAWrongCommandLine) {
  // An empty --net address is a usage error whether it comes before or after the subcommand: exit
  // 2, nothing on stdout, and stderr names the option.
  for (const auto &args : {std::vector<std::string>{"--net", "", "status"}, {"id", "--net", ""}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, "--net")) << run.err;
  }
}

TEST_F(CliTest, StatusTextsNeedNoDevice) {
  // show-status only turns a code into its texts, so it runs with no device; 70000 is not accepted
  // as a code.
  const CliRun greek = RunCli({"show-status", "25", "--greek"});
  EXPECT_EQ(greek.exit_code, 0);
  EXPECT_EQ(greek.out, "Λάθος\n\nΤέλος χαρτιού\n\nΛύση:\nΑντικαταστήστε το χαρτί και ξαναπροπαθήστε\n");
  EXPECT_NE(RunCli({"show-status", "70000"}).exit_code, 0);
}

TEST_F(CliTest, EveryResultCodeHasItsTextOnItsLink) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The same code reads differently per link: 2 means "Field too long" on the serial line and "the
  // device did not answer" with --network.
  const Case cases[] = {
      {{"show-status", "999"},
       "Error\n\nthe serial port could not be opened\n\nsuggested action:\nCheck the port number or its device path, "
       "and that no other program holds the port\n"},
      {{"show-status", "2"}, "Error\n\nField too long\n\nsuggested action:\nA field is long: check it & retry\n"},
      {{"show-status", "2", "--network"},
       "Error\n\nnetwork link: the device did not answer\n\nsuggested action:\nCheck the address and the device's "
       "network link\n"},
      {{"show-status", "0"}, "No errors - success\n"},
      {{"--json", "show-status", "1010", "--greek"},
       "{\"command\":\"show-status\",\"result\":0,\"code\":1010,\"link\":\"serial\",\"message\":\"απορρίφθηκε πριν "
       "σταλεί: δεν υπάρχει ανοιχτή σύνδεση\",\"action\":\"Ανοίξτε πρώτα τη σύνδεση ή δώστε θύρα\"}\n"},
  };
  for (const Case &c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[1];
    EXPECT_EQ(run.out, c.out);
  }
  // A failure over the network is told in the network link's words.
  const CliRun silent = RunCli({"--net", "127.0.62.9", "id"}, 30000);
  EXPECT_EQ(silent.exit_code, 1);
  EXPECT_TRUE(Has(silent.err, "failed with code 2: network link: the device did not answer")) << silent.err;
}

TEST_F(CliTest, UsageErrorsExitTwoAndAreJsonWhenAsked) {
  // An unknown subcommand exits 2 and prints nothing on stdout.
  const CliRun unknown = RunCli({"frobnicate"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(Has(unknown.err, "unknown subcommand \"frobnicate\"")) << unknown.err;

  // With --json every usage error is a single JSON line on stdout: one newline, and it is the last
  // character. The vat case fails because the rates are not sent over --net.
  for (const auto &args : {std::vector<std::string>{"--json", "frobnicate"}, {"--json", "set-clock", "1", "2", "3"},
                           {"--json", "--net", "", "id"}, {"--json", "--net", "127.0.0.1", "vat", "1", "2", "3", "4", "5"}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exit_code, 2) << args[1];
    EXPECT_TRUE(Has(run.out, "\"usage_error\":\"")) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }

  // --help after a subcommand succeeds and lists both ways of reaching a device.
  const CliRun help = RunCli({"id", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(Has(help.out, "--device PATH")) << help.out;
  EXPECT_TRUE(Has(help.out, "--net ADDRESS")) << help.out;

  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(Has(version.out, "korvane ")) << version.out;
  EXPECT_TRUE(Has(version.out, "(library ")) << version.out;
}

TEST_F(CliTest, AFailedReadTellsNothingAsIfTheDeviceHadAnswered) {
  // A failed read prints none of the fields a device answer would have filled, not even with
  // default values.
  const CliRun status = RunCli({"--json", "--device", "/nonexistent/tty", "status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_FALSE(Has(status.out, "ready")) << status.out;
  const CliRun last_z = RunCli({"--json", "--device", "/nonexistent/tty", "last-z"});
  EXPECT_FALSE(Has(last_z.out, "last_z")) << last_z.out;
  // The figures after the closure number have names.
  const std::string figures = Ok({"--json", "last-z"});
  EXPECT_TRUE(Has(figures, "\"last_z\":0,\"total_signatures\":0,\"daily_signatures\":0,")) << figures;
}

// Runs the same tests' helpers with the device also listening on a UDP address of its own.
class CliNetworkTest : public CliTest {
 protected:
  void SetUp() override {
    // An address of its own, so that parallel runs never share a device.
    address_ = "127.0.61." + std::to_string(2 + ::getpid() % 250);
    Start({"--udp", address_});
  }
  std::string address_;
};

TEST_F(CliNetworkTest, NetworkLinkReachesTheSameDevice) {
  // Over --net the tool reaches the same device that the serial line serves, with the same serial
  // number.
  const CliRun id = RunCli({"--net", address_, "id"});
  EXPECT_EQ(id.exit_code, 0) << id.err;
  EXPECT_EQ(id.out, "id: KRV0001234\n");
  const CliRun status = RunCli({"--net", address_, "--json", "status"});
  EXPECT_TRUE(Has(status.out, "\"result\":0,\"ready\":true")) << status.out;
  // The VAT rates always go over the serial line.
  EXPECT_EQ(RunCli({"--net", address_, "vat", "1", "2", "3", "4", "5"}).exit_code, 2);
}

}  // namespace
}  // namespace korvane::testing
