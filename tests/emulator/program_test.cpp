// korvane-emu as a program: its state file across restarts, its link, its
// refusals at start-up, and random input on both links.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "emu_fixture.h"
#include "protocol/frame.h"
#include "protocol/sdnp_datagram.h"

namespace korvane::emutest {
namespace {

namespace sdnp = protocol::sdnp;

// The reply fields after the three status fields, or "(failed)".
std::string Fields(SerialHost &host, std::string_view command) {
  std::string why;
  const auto reply = host.Exchange(command, &why);
  if (!reply) return "(failed: " + why + ")";
  // At status 0 the first nine characters are the three two-digit status fields with their
  // slashes, e.g. "00/00/00/", so substr(9) leaves the remaining fields; any other outcome becomes
  // a string starting with "(", which later checks test for.
  return StatusOf(*reply) == 0 ? reply->substr(9) : "(status " + std::to_string(StatusOf(*reply)) + ")";
}

using Program = EmuTest;

TEST_F(Program, StateSurvivesARestart) {
  const std::string link = folder_.path() + "/ttyKRV";
  Start({"--link", link});
  // The link is a symbolic link to the pseudo-terminal path the program prints as its first line.
  EXPECT_EQ(std::filesystem::read_symlink(link), emu_->first_line());
  {
    SerialHost host(link);
    ASSERT_TRUE(host.open());
    EXPECT_EQ(Fields(host, "{/0/"), "");
    EXPECT_EQ(Fields(host, "@/RECEIPT/"), "");
    // Closing the first block yields a reply holding the serial number followed by 1; the second
    // close below yields 2.
    EXPECT_NE(Fields(host, "}/").find("/KRV0000001/1/"), std::string::npos);
    EXPECT_EQ(Fields(host, "x/0/0/"), "");
    EXPECT_EQ(Fields(host, "{/0/"), "");
    EXPECT_EQ(Fields(host, "@/SECOND/"), "");
    EXPECT_EQ(Fields(host, "Z/"), "1/1/0/0/");
    EXPECT_NE(Fields(host, "}/").find("/KRV0000001/2/"), std::string::npos);
  }
  ASSERT_EQ(emu_->Stop(SIGTERM), 0) << emu_->ErrorOutput();
  // A clean exit on SIGTERM, code 0, also removes the link.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

  Start({"--link", link});
  {
    SerialHost host(link);
    ASSERT_TRUE(host.open());
    // After the restart the same query gives "1/2/1/0/" rather than "1/1/0/0/", so these counters
    // were read back from the state file.
    EXPECT_EQ(Fields(host, "Z/"), "1/2/1/0/");
  }
  ASSERT_EQ(emu_->Stop(SIGTERM), 0) << emu_->ErrorOutput();

  // After a CMOS reset the open day's document has to be signed again first.
  Start({"--cmos-reset"});
  SerialHost host(emu_->first_line());
  ASSERT_TRUE(host.open());
  EXPECT_EQ(Fields(host, "{/0/"), "(status 33)");
}

// With its memory full the device refuses (28) instead of answering for what
// it did not save; killed and started again it never issues a number twice.
TEST_F(Program, AChangeItCannotSaveIsRefusedAndNeverIssuedTwice) {
  // The state's files may not grow past 3 KiB: the journal fills after some documents.
  rlimit saved{};
  // The limit is lowered only around the constructor: the child inherits 3072 bytes at start,
  // while the test process gets its own limit back straight after.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 3072;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  emu_ = std::make_unique<Emu>(
      std::vector<std::string>{"--fixed-clock", kClock, "--control", control_path(), "--state", state_path()},
      folder_.path());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(emu_->started()) << emu_->ErrorOutput();

  std::vector<std::string> acknowledged;  // the totals of the signatures the device answered
  int refused = 0;
  {
    SerialHost host(emu_->first_line());
    ASSERT_TRUE(host.open());
    // The loop stops at the first refusal; each document is one open, one line of text and one
    // close, and a refusal at any step ends that document.
    for (int document = 0; document < 100 && refused == 0; ++document) {
      const std::string steps[] = {"{/0/", "@/DOCUMENT " + std::to_string(document) + "/", "}/"};
      for (const std::string &step : steps) {
        const std::string answer = Fields(host, step);
        if (answer == "(status 28)") {
          ++refused;
          break;
        }
        ASSERT_EQ(answer.rfind("(", 0), std::string::npos) << step << " " << answer;
        // Only closes that came back with status 0 are recorded, as the first field of the reply.
        if (step == "}/") acknowledged.push_back(answer.substr(0, answer.find('/')));
      }
    }
  }
  // Exactly one refusal must happen, and more than three documents must have been acknowledged
  // before it.
  ASSERT_EQ(refused, 1) << "the journal never filled";
  ASSERT_GT(acknowledged.size(), 3u);
  EXPECT_NE(emu_->ErrorOutput().find("refused"), std::string::npos) << emu_->ErrorOutput();
  // SIGKILL gives the program no chance to save anything on exit, so the restart sees only what it
  // had already written; Stop reports 128 + 9.
  ASSERT_EQ(emu_->Stop(SIGKILL), 128 + SIGKILL);

  Start();
  SerialHost host(emu_->first_line());
  ASSERT_TRUE(host.open());
  const std::string last = Fields(host, "$/0/");
  // The last total read back must equal the last one the device acknowledged before it was killed.
  EXPECT_EQ(last.substr(0, last.find('/')), acknowledged.back()) << last;
  if (Fields(host, "{/0/") == "(status 16)") Fields(host, "^/");  // a block left open by the refusal
  Fields(host, "{/0/");
  Fields(host, "@/AFTER/");
  const std::string next = Fields(host, "}/");
  // The next close must get exactly one more than the last acknowledged total, e.g. 7 then 8: the
  // refused change took no number and no number is issued twice.
  EXPECT_EQ(std::stoll(next.substr(0, next.find('/'))), std::stoll(acknowledged.back()) + 1) << next;
}

TEST_F(Program, DamagedStateFileStopsItWithAMessage) {
  Start();
  ASSERT_EQ(emu_->Stop(SIGTERM), 0);
  ASSERT_TRUE(std::filesystem::exists(state_path()));
  std::string text;
  {
    std::ifstream in(state_path());
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(text.size(), 20u);
  // Keeping only the first half of the file is the damage the restart must detect.
  std::ofstream(state_path(), std::ios::trunc) << text.substr(0, text.size() / 2);

  emu_ = std::make_unique<Emu>(std::vector<std::string>{"--state", state_path()}, folder_.path());
  // No first line means it never reached serving; Wait then returns its nonzero exit code.
  EXPECT_FALSE(emu_->started());
  EXPECT_NE(emu_->Wait(5000), 0);
  EXPECT_NE(emu_->ErrorOutput().find("state"), std::string::npos) << emu_->ErrorOutput();
  // The damaged file is left for a person to look at.
  EXPECT_TRUE(std::filesystem::exists(state_path()));
}

TEST_F(Program, RefusesToStartOnBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--fixed-clock", "2024-13-01 00:00:00"},
      {"--no-serial"},
      {"--udp", "localhost"},
      {"--link", folder_.path()},  // a folder is there: never replaced
  };
  for (const auto &args : cases) {
    // Every case runs in folder_, so "--link" pointing at folder_.path() names an existing
    // directory.
    Emu emu(args, folder_.path());
    EXPECT_FALSE(emu.started()) << args[0];
    EXPECT_NE(emu.Wait(5000), 0) << args[0];
    EXPECT_NE(emu.ErrorOutput(), "") << args[0];
  }
}

TEST(ProgramHelp, ExplainsEveryOptionAndControlLine) {
  // pclose returning 0 below means the help run itself exited successfully.
  std::FILE *pipe = ::popen((std::string(KORVANE_EMU) + " --help").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  for (const char *word : {"--serial-number", "--fixed-clock", "--cmos-reset", "--link", "--baud", "--udp",
                           "--udp-port", "--no-serial", "--state", "--control", "--busy", "--refuse", "--paper-out", "--refuse-enquiry",
                           "--ignore-enq", "--no-ack", "--corrupt-every", "--pause-in-frame", "--drop-every",
                           "--nak-every", "--rst-every", "--latency", "pause-in-frame MS", "SIGUSR1"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

// Random bytes on the line and random datagrams: the device must keep
// serving and end cleanly (under the sanitizers too).
TEST_F(Program, RandomInputNeverBringsItDown) {
  const std::string address = TestAddress();
  Start({"--udp", address});
  SerialHost serial(emu_->first_line());
  ASSERT_TRUE(serial.open());
  UdpHost udp(address);
  // A fixed seed makes the 1500 rounds the same on every run.
  std::mt19937 random(20240510);
  auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto bytes = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(number(0, 255)));
    return s;
  };
  // The literal ends in a NUL, so the last real opcode is at sizeof opcodes - 2.
  const char opcodes[] = "?avtTZ7HbSxfzgrAQR{@&}$^~";

  for (int round = 0; round < 1500; ++round) {
    // Six kinds of input: raw serial bytes, a framed command with random arguments, a lone NAK or
    // ENQ, a raw random datagram, a well-formed SDNP frame with random sequence and opcode, or a
    // valid REQ with one bit flipped.
    switch (number(0, 5)) {
      case 0:
        serial.Write(bytes(number(1, 40)));
        break;
      case 1: {
        std::string command = {opcodes[number(0, sizeof opcodes - 2)], '/'};
        command += bytes(number(0, 30));
        serial.Write(protocol::BuildFrame(command));
        break;
      }
      case 2:
        serial.WriteByte(static_cast<uint8_t>(number(0, 1) ? protocol::kNak : protocol::kEnq));
        break;
      case 3:
        udp.SendRaw(bytes(number(0, 600)));
        break;
      case 4: {
        const uint8_t ops[] = {sdnp::kQry, sdnp::kSyn, sdnp::kReq, sdnp::kNak, sdnp::kRep, 0x7F};
        std::string data = {opcodes[number(0, sizeof opcodes - 2)], '/'};
        data += bytes(number(0, 40));
        udp.Send(static_cast<uint16_t>(number(0, 5)), ops[number(0, 5)], data);
        break;
      }
      default: {
        std::string datagram = sdnp::BuildFrame(sdnp::kHostId, 1, sdnp::kReq, 0, "?/");
        // The flipped bit falls in one of the datagram's first 14 bytes.
        datagram[static_cast<std::size_t>(number(0, 13))] ^= static_cast<char>(1 << number(0, 7));
        udp.SendRaw(datagram);
        break;
      }
    }
    // Keep the line's buffers from filling: the host reads what comes back.
    while (serial.ReadByte(0) >= 0) {
    }
    while (udp.Receive(0)) {
    }
  }
  // A short pause and then 20 ms reads drain what is left, so the final checks do not read stale
  // replies.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  while (serial.ReadByte(20) >= 0) {
  }
  while (udp.Receive(20)) {
  }

  // The device must still finish a serial exchange, answer SYN with ACK and serve a REQ with REP.
  std::string why;
  const auto reply = serial.Exchange("?/", &why);
  ASSERT_TRUE(reply) << why;
  EXPECT_GE(StatusOf(*reply), 0);
  const auto ack = udp.Ask(500, sdnp::kSyn);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->opcode, sdnp::kAck);
  const auto rep = udp.Ask(501, sdnp::kReq, "?/");
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->opcode, sdnp::kRep);
}

}  // namespace
}  // namespace korvane::emutest
