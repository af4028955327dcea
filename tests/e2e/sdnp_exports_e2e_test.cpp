// The command exports over SDNP against korvane-emu, with and without its
// network faults: what they read matches the serial line, what they set
// reaches the device exactly once, and a device gone quiet gives 2.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/model/device_store.h"
#include "fixtures/emulator_process.h"
#include "fixtures/library_fixture.h"
#include "link/library_state.h"

namespace korvane::testing {
namespace {

constexpr const char *kClock = "2024-05-10 10:00:00";

// What one export call gave: its result and every text it handed back.
struct Outcome {
  uint16_t code = 0;
  std::vector<std::string> texts;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
  out << "result " << o.code;
  for (const std::string &t : o.texts) out << " [" << t << "]";
  return out;
}

// A caller's counted string, taken back as bytes and freed. It holds a text of its own
// before the call, so that an emptied string and one left alone tell apart.
class Text {
 public:
  ~Text() { SysFreeString(value_); }
  BSTR *out() { return &value_; }
  std::string str() const { return value_ ? std::string(value_, SysStringByteLen(value_)) : std::string(); }

 private:
  BSTR value_ = SysAllocStringByteLen("unread", 6);
};

std::vector<std::string> &WindowTexts() {
  static std::vector<std::string> texts;
  return texts;
}

// One line to the device's control socket; its answer.
std::string Control(const std::string &path, const std::string &line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
  }
  ::close(fd);
  return answer;
}

class SdnpExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryState();
    UseShortTimeouts();
    // Another process on a loaded machine: the real serial patience, and
    // network waits long enough that only a lost datagram runs one out.
    MutableTiming().reply_start_ms = 1000;
    MutableTiming().command_ack_ms = 1000;
    MutableTiming().enquiry_answer_ms = 500;
    MutableTiming().sdnp_query_ms = 150;
    MutableTiming().sdnp_sync_ms = 120;
    MutableTiming().sdnp_request_ms = 120;
    MutableTiming().sdnp_link_idle_ms = 4000;
    KorvaneSetWindowTextHandler([](void *, const char *text) { WindowTexts().emplace_back(text); });
  }
  void TearDown() override {
    KorvaneSetWindowTextHandler(nullptr);
    ResetLibraryState();
  }

  // The device on its own loopback address, serial line and control socket too.
  void Start(const char *address) {
    address_ = address;
    device_ = std::make_unique<EmulatorProcess>(
        KORVANE_EMU, std::vector<std::string>{"--udp", address, "--fixed-clock", kClock, "--serial-number",
                                              "KRV0000072", "--control", control_path()});
    ASSERT_TRUE(device_->running()) << device_->ErrorOutput();
    KorvaneSetPortPath(1, device_->line_path().c_str());
  }

  void UseSerial() { ConnType(0, ""); }
  void UseNetwork() {
    ConnType(1, address_);
    ASSERT_EQ(VOpenSerial(0), 1);
  }
  void Fault(const std::string &line) { ASSERT_EQ(Control(control_path(), line), "ok") << line; }

  emu::DeviceState DeviceState() {
    const emu::LoadStateResult loaded = emu::LoadDevice(emu::DeviceConfig{}, device_->state_path());
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    return loaded.state;
  }

  std::string control_path() const { return folder_.path() + "/control"; }

  TempFolder folder_;
  const char *address_ = "";
  std::unique_ptr<EmulatorProcess> device_;
};

// Readers, each called with the port its link wants (1: serial, 0: network).
struct Reader {
  const char *name;
  bool verbatim;  // hands the device's fields back as they came
  std::function<Outcome(int16_t port)> call;
};

const std::vector<Reader> &Readers() {
  static const std::vector<Reader> readers = {
      {"GetDeviceStatus", false,
       [](int16_t port) {
         int16_t status = -1;
         const uint16_t code = GetDeviceStatus(port, &status);
         return Outcome{code, {std::to_string(status)}};
       }},
      {"GetDeviceID", false,
       [](int16_t port) {
         Text id;
         const uint16_t code = GetDeviceID(port, id.out());
         return Outcome{code, {id.str()}};
       }},
      {"GetDeviceInfo", false,
       [](int16_t port) {
         Text a, b, c;
         const uint16_t code = GetDeviceInfo(port, a.out(), b.out(), c.out());
         return Outcome{code, {a.str(), b.str(), c.str()}};
       }},
      {"GetRTC", false,
       [](int16_t port) {
         Text date, time;
         const uint16_t code = GetRTC(port, date.out(), time.out());
         return Outcome{code, {date.str(), time.str()}};
       }},
      {"LastZ", false,
       [](int16_t port) {
         int32_t n[4] = {-1, -1, -1, -1};
         const uint16_t code = LastZ(port, &n[0], &n[1], &n[2], &n[3]);
         return Outcome{code, {std::to_string(n[0]), std::to_string(n[1]), std::to_string(n[2]), std::to_string(n[3])}};
       }},
      {"RFM", true,
       [](int16_t port) {
         Text summary;
         const uint16_t code = RFM(port, summary.out());
         return Outcome{code, {summary.str()}};
       }},
      {"RFMREC header", true,
       [](int16_t port) {
         Text record;
         const uint16_t code = RFMREC(port, 0, 0, record.out());
         return Outcome{code, {record.str()}};
       }},
      {"RFMREC closure", true,
       [](int16_t port) {
         Text record;
         const uint16_t code = RFMREC(port, 3, 0, record.out());
         return Outcome{code, {record.str()}};
       }},
      {"RFLM", true,
       [](int16_t port) {
         WindowTexts().clear();
         const uint16_t code = RFLM(port, nullptr);
         return Outcome{code, WindowTexts()};
       }},
  };
  return readers;
}

// The serial line drops the reply's closing "/", the network link keeps it.
Outcome AsOverTheNetwork(Outcome serial) {
  for (std::string &text : serial.texts) {
    if (text.empty()) continue;
    if (text.back() == '@') {
      text.back() = '/';
      text += '@';
    } else {
      text += '/';
    }
  }
  return serial;
}

TEST_F(SdnpExportsTest, ReadersGiveWhatTheSerialLineGivesThroughLostAndRefusedDatagrams) {
  Start("127.0.72.1");
  // A header change and a closure, so that the fiscal memory has records to read.
  ASSERT_EQ(SetHeader(1, 1, "KORVANE SHOP", 0, "MAIN STREET 1", 0, "", 0, "", 0, "", 0, ""), 0);
  ASSERT_EQ(GetReportXZ(1, 0, 0), 0);

  std::vector<Outcome> serial;
  for (const Reader &r : Readers()) {
    serial.push_back(r.call(1));
    ASSERT_EQ(serial.back().code, 0) << r.name << ": " << serial.back();
  }
  ASSERT_EQ(serial[1], (Outcome{0, {"KRV0000072"}}));
  ASSERT_EQ(serial[3], (Outcome{0, {"100524", "100000"}}));
  ASSERT_EQ(serial[4].texts[0], "1");

  UseNetwork();
  for (const char *fault : {"clear", "drop-every 4", "nak-every 2", "rst-every 2", "latency 20"}) {
    SCOPED_TRACE(fault);
    Fault("clear");
    Fault(fault);
    for (std::size_t i = 0; i < Readers().size(); ++i) {
      const Reader &r = Readers()[i];
      const Outcome expected = r.verbatim ? AsOverTheNetwork(serial[i]) : serial[i];
      EXPECT_EQ(r.call(0), expected) << r.name;
    }
  }
}

// Setters over the network, each seen in the device's saved state, while the
// device loses every other datagram it sends: a lost reply is asked for again
// and the device answers from memory, never running a command twice.
TEST_F(SdnpExportsTest, SettersReachTheDeviceExactlyOnceWhenItsRepliesGetLost) {
  Start("127.0.72.2");
  UseNetwork();
  Fault("drop-every 2");
  static int lost_replies;
  lost_replies = 0;
  State().sdnp.log_sink = [](const char *text) { lost_replies += std::string(text) == "SDNP: request timeout"; };
  struct Setter {
    const char *name;
    std::function<uint16_t()> call;
    std::function<void(const emu::DeviceState &before, const emu::DeviceState &after)> check;
  };
  const Setter setters[] = {
      {"SetRTC", [] { return SetRTC(0, "11/05/2024", "12:30:00"); },
       [](const emu::DeviceState &before, const emu::DeviceState &after) {
         EXPECT_EQ(after.clock_offset - before.clock_offset, 24 * 3600 + 2 * 3600 + 30 * 60);
       }},
      {"LCDMessage", [] { return LCDMessage(0, "HELLO NETWORK AND MORE", 2); },
       [](const emu::DeviceState &, const emu::DeviceState &after) {
         EXPECT_EQ(after.display[1], "HELLO NETWORK AN");  // cut to 16 by the library
       }},
      {"SendSingleTXT", [] { return SendSingleTXT(0, "7/1/RAW TEXT"); },
       [](const emu::DeviceState &, const emu::DeviceState &after) { EXPECT_EQ(after.display[0], "RAW TEXT"); }},
      {"SetHeader", [] { return SetHeader(0, 1, "ONE", 2, "TWO", 0, "3", 0, "4", 0, "5", 0, "6"); },
       [](const emu::DeviceState &before, const emu::DeviceState &after) {
         EXPECT_EQ(after.header_records.size(), before.header_records.size() + 1);
         EXPECT_EQ(after.header_line_count, 6);
         EXPECT_EQ(after.header[0].text, "ONE");
         EXPECT_EQ(after.header[1].mode, 2);
       }},
      {"SetHeaderNCR", [] { return SetHeaderNCR(0, 0, "A", 0, "B", 0, "C", 0, "D", 3, "E"); },
       [](const emu::DeviceState &before, const emu::DeviceState &after) {
         EXPECT_EQ(after.header_records.size(), before.header_records.size() + 1);
         EXPECT_EQ(after.header_line_count, 5);
         EXPECT_EQ(after.header[4].mode, 3);
       }},
      {"SetHeaderTAXI", [] { return SetHeaderTAXI(0, 7, 0, "T1", 0, "T2", 0, "T3", 0, "T4", 0, "T5", 0, "T6"); },
       [](const emu::DeviceState &before, const emu::DeviceState &after) {
         EXPECT_EQ(after.header_records.size(), before.header_records.size() + 1);
         EXPECT_EQ(after.header_leading, 7);
         EXPECT_EQ(after.header[5].text, "T6");
       }},
      {"GetReportXZ closing the day", [] { return GetReportXZ(0, 0, 0); },
       [](const emu::DeviceState &before, const emu::DeviceState &after) {
         EXPECT_EQ(after.closures.size(), before.closures.size() + 1);
       }},
  };
  for (const Setter &s : setters) {
    SCOPED_TRACE(s.name);
    const emu::DeviceState before = DeviceState();
    EXPECT_EQ(s.call(), 0);
    s.check(before, DeviceState());
  }
  // The closure shows in what the network reads back.
  int32_t last_z = -1, b = -1, c = -1, d = -1;
  EXPECT_EQ(LastZ(0, &last_z, &b, &c, &d), 0);
  EXPECT_EQ(last_z, 1);
  EXPECT_GE(lost_replies, 3);  // replies were indeed lost, and asked for again
}

// A refusal reads as nothing on either link: the device's code, and no text at all from any
// reader that hands texts back (LastZ leaves its numbers alone).
TEST_F(SdnpExportsTest, RefusedReadersHandBackNoTextOnEitherLink) {
  Start("127.0.72.4");
  for (const bool network : {false, true}) {
    if (network) UseNetwork();
    for (const Reader &r : Readers()) {
      const std::string name = r.name;
      if (name == "GetDeviceStatus" || name == "RFLM") continue;  // no out-strings
      Fault("refuse 1 6");
      const Outcome got = r.call(network ? 0 : 1);
      const std::string untouched = name == "LastZ" ? "-1" : "";
      EXPECT_EQ(got, (Outcome{6, std::vector<std::string>(got.texts.size(), untouched)}))
          << r.name << (network ? " over the network" : " over the serial line");
    }
  }
}

TEST_F(SdnpExportsTest, DeviceGoneQuietGivesTwoAndIsUnderstoodAgainOnceBack) {
  Start("127.0.72.3");
  MutableTiming().sdnp_sync_ms = 60;
  MutableTiming().sdnp_request_ms = 60;
  UseNetwork();
  int16_t status = -1;
  ASSERT_EQ(GetDeviceStatus(0, &status), 0);

  Fault("drop-every 1");  // every datagram the device sends is lost
  Text id;
  EXPECT_EQ(GetDeviceID(0, id.out()), result::kSdnpNoAnswer);
  EXPECT_EQ(id.str(), "");
  int32_t n[4] = {-1, -1, -1, -1};
  EXPECT_EQ(LastZ(0, &n[0], &n[1], &n[2], &n[3]), result::kSdnpNoAnswer);
  EXPECT_EQ(n[0], -1);  // left untouched

  Fault("clear");
  EXPECT_EQ(GetDeviceID(0, id.out()), 0);
  EXPECT_EQ(id.str(), "KRV0000072");
}

}  // namespace
}  // namespace korvane::testing
