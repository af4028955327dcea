// Link selection, the per-call port convention and GetDeviceStatus end to end.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/library_fixture.h"
#include "link/backend.h"
#include "link/connection.h"
#include "link/cp1253_text.h"
#include "link/library_state.h"
#include "link/serial_port_table.h"
#include "platform/serial_port.h"

#include <unistd.h>

namespace korvane::testing {
namespace {

using ConnectionTest = LibraryTest;

// Bit three alone decides the flag, for example 0x08 has it set and gives 38, 0xF7 is every bit
// but that one and gives 0, and 0xFF gives 38 again. A reply that is empty, too short or not
// hexadecimal in the second field still ends the call with 0, and the flag is then 0.
TEST_F(ConnectionTest, StatusFlagIsBitThreeOfTheSecondReplyField) {
  struct Case {
    std::string fields;
    int16_t status;
  } cases[] = {
      {"00/08/00/", 38}, {"00/F7/00/", 0}, {"00/FF/00/", 38}, {"", 0}, {"00/", 0}, {"00/x8/00/", 0},
  };
  for (const auto &c : cases) {
    // Each case serves exactly one exchange. Join waits for the peer thread, so its record of
    // commands is complete before it is read.
    peer().Run([&](PtyPeer &p) { p.ServeExchange(Reply(0, c.fields)); });
    int16_t status = -1;
    // The call itself succeeds even when the fields are missing or malformed. Only the flag falls
    // back to 0.
    EXPECT_EQ(GetDeviceStatus(kPort, &status), 0) << c.fields;
    peer().Join();
    EXPECT_EQ(status, c.status) << c.fields;
    // The command the library sends to ask for the status is "?/".
    EXPECT_EQ(peer().commands().back(), "?/");
  }
}

TEST_F(ConnectionTest, BusyToTheEndReturns14WithTheLastRepliesFlag) {
  peer().Run([](PtyPeer &p) {
    // Twenty busy replies in a row use up every pass the busy limit allows, as
    // BusyDeviceIsAskedTwentyTimesThen14 shows, so the call gives up with 14.
    for (int i = 0; i < 20; ++i) p.ServeExchange(Reply(14, "00/08/00/"));
  });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(kPort, &status), 14);
  // The flag still comes from the last busy reply, even though the call ends with the busy code.
  EXPECT_EQ(status, 38);
}

TEST_F(ConnectionTest, PortThatDoesNotOpenGives999AndLeavesTheCurrentPort) {
  // A port opened this way becomes the current port. The loop below must leave it that way.
  ASSERT_EQ(VOpenSerial(kPort), 1);
  KorvaneSetPortPath(7, "/nonexistent/tty");
  // Port 7 has a path that cannot be opened, and 21, -3 and 999 have no path at all
  // (KorvaneGetPortPath gives 0 for 21). Each one gives kPortOpenFailed and sets the status from 5
  // to 0.
  for (int16_t port : {int16_t{7}, int16_t{21}, int16_t{-3}, int16_t{999}}) {
    int16_t status = 5;
    EXPECT_EQ(GetDeviceStatus(port, &status), result::kPortOpenFailed) << port;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(State().connection.current_port, kPort);
  // Neither the fast open nor the slow open can reach these lines afterwards, so a failed per-call
  // open leaves no state that would make a later open succeed.
  EXPECT_EQ(VOpenSerial(7), 0);
  EXPECT_EQ(OOpenSerial(21), 0);
  EXPECT_EQ(peer().received(), "");  // nothing went to the open port either
}

TEST_F(ConnectionTest, CallWithNoLinkOpenGives1010AtOnceAndSendsNothing) {
  struct Case {
    const char *name;
    // A setup step that leaves the library with no usable link in one particular way.
    void (*before)();
  } cases[] = {
      {"serial, never opened", [] {}},
      {"serial, opened and closed", [] {
         VOpenSerial(kPort);
         VCloseSerial(kPort);
       }},
      {"serial, after a call that opened and closed its own port", [] {
         int16_t status = 0;
         GetDeviceStatus(kPort, &status);  // nobody answers: the port is closed again all the same
       }},
      {"network, never opened", [] { ConnType(1, "127.0.0.1"); }},
      {"network, its peer cleared by the slow serial open", [] {
         // Network is chosen, then serial, which is opened slowly and closed, then network again.
         // The test expects this path to leave network mode without a peer.
         ConnType(1, "127.0.0.1");
         VOpenSerial(0);
         ConnType(0, "");
         OOpenSerial(kPort);
         VCloseSerial(kPort);
         ConnType(1, "127.0.0.1");
       }},
  };
  for (const Case &c : cases) {
    // Every case starts from a fresh library state, so one case's setup cannot satisfy the next.
    // The port path is set again after the reset.
    ResetLibraryState();
    UseShortTimeouts();
    KorvaneSetPortPath(kPort, peer().path().c_str());
    c.before();
    // Bytes the setup left on the line are drained here. The final ReadByte then sees only what
    // the three calls below might send.
    while (peer().ReadByte(20) >= 0) {
    }
    int16_t status = 5;
    int32_t n[4] = {};
    // Port 0 means the link already open. With none, each of the three calls returns 1010 at once.
    EXPECT_EQ(GetDeviceStatus(0, &status), result::kNoLinkOpen) << c.name;
    EXPECT_EQ(LastZ(0, &n[0], &n[1], &n[2], &n[3]), result::kNoLinkOpen) << c.name;
    EXPECT_EQ(SendBlock(0, "text"), result::kNoLinkOpen) << c.name;
    EXPECT_EQ(peer().ReadByte(50), -1) << c.name;
  }
}

TEST_F(ConnectionTest, PerCallPortIsOpenedAndClosedAgain) {
  peer().Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(kPort, &status), 0);
  // A non-zero port opens the port for this one call and closes it again. current_port still
  // remembers it.
  EXPECT_FALSE(link::ComPortIsOpen(kPort));
  EXPECT_EQ(State().connection.current_port, kPort);
}

TEST_F(ConnectionTest, OpenOnceThenPortZeroKeepsThePortOpenUntilClose) {
  ASSERT_EQ(VOpenSerial(kPort), 1);
  // The fast open runs the line at 115200 baud.
  EXPECT_EQ(peer().HostBaud(), 115200);
  peer().Run([](PtyPeer &p) {
    p.ServeExchange(Reply(0));
    p.ServeExchange(Reply(0));
  });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  // Calls made with port 0 reuse the open port and leave it open.
  EXPECT_TRUE(link::ComPortIsOpen(kPort));
  EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  VCloseSerial(kPort);
  EXPECT_FALSE(link::ComPortIsOpen(kPort));
  // Closing the port clears current_port back to 0.
  EXPECT_EQ(State().connection.current_port, 0);
}

TEST_F(ConnectionTest, SlowOpenRunsTheLineAt9600Baud) {
  ASSERT_EQ(OOpenSerial(kPort), 1);
  EXPECT_EQ(peer().HostBaud(), 9600);
  peer().Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  // An exchange on a slowly opened port keeps the line at 9600. It does not switch the line to the
  // fast speed.
  EXPECT_EQ(peer().HostBaud(), 9600);
  // CCloseSerial closes a slow open and, like VCloseSerial, clears the current port.
  CCloseSerial(kPort);
  EXPECT_EQ(State().connection.current_port, 0);
}

TEST_F(ConnectionTest, ReopeningAnOpenPortKeepsItUsable) {
  ASSERT_EQ(VOpenSerial(kPort), 1);
  // A second open of a port that is already open succeeds too.
  ASSERT_EQ(VOpenSerial(kPort), 1);
  peer().Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(0, &status), 0);
}

TEST_F(ConnectionTest, NetworkModeNeverTouchesTheSerialPort) {
  ConnType(1, "127.0.0.1");
  EXPECT_STREQ(link::CurrentLink().name, "network");
  int16_t status = 0;
  // The result is not checked. The point is only that the serial port stays closed and silent.
  GetDeviceStatus(kPort, &status);
  EXPECT_FALSE(link::ComPortIsOpen(kPort));
  EXPECT_EQ(peer().ReadByte(50), -1);
  ConnType(0, "");
  EXPECT_STREQ(link::CurrentLink().name, "serial");
}

TEST_F(ConnectionTest, AddressTextIsKeptToThirtyOneCharacters) {
  const std::string longer(40, '1');
  ConnType(1, longer.c_str());
  // Forty characters are cut to the first 31.
  EXPECT_EQ(State().connection.peer_address_text, longer.substr(0, 31));
  // A null address empties the kept text.
  ConnType(0, nullptr);
  EXPECT_EQ(State().connection.peer_address_text, "");
}

TEST_F(ConnectionTest, LineThatCannotBeSetUpIsReportedInABoxAndNotKept) {
  // The handler below is a lambda without captures, so it can be passed as a plain function. It
  // reaches its output through this static.
  static std::string shown;
  shown.clear();
  KorvaneSetMessageBoxHandler([](const char *text, const char *caption, unsigned) {
    shown = std::string(caption) + "|" + text;
    return 1;
  });
  // No such line speed (which termios refuses) and no such parity (which a Windows mode text refuses).
  EXPECT_FALSE(link::OpenComPort(kPort, platform::SerialSettings{12345, 'Q', 8, 1}));
  EXPECT_FALSE(link::ComPortIsOpen(kPort));
  // The caption comes first, then the text converted at compile time to Windows-1253 bytes.
  EXPECT_EQ(shown, "Error|" + std::string(text::Cp1253<"Λάθος δημιουργίας περιοχής μνήμης για ανάγνωση.">()));
  shown.clear();
  KorvaneSetPortPath(2, "/nonexistent/tty");
  EXPECT_FALSE(link::OpenComPort(2, link::kFastLine));
  EXPECT_EQ(shown, "");  // a line that is not there is refused silently
  // The default handler is restored so later tests do not write into this one's string.
  KorvaneSetMessageBoxHandler(nullptr);
}

TEST_F(ConnectionTest, PortPathComesFromOverrideThenEnvironment) {
  // Without an override, the environment variable for COM1 decides the path.
  KorvaneSetPortPath(kPort, nullptr);
  ::setenv("KORVANE_COM1", peer().path().c_str(), 1);
  EXPECT_EQ(VOpenSerial(kPort), 1);
  ::unsetenv("KORVANE_COM1");
  VCloseSerial(kPort);
#ifdef _WIN32
  EXPECT_EQ(platform::DefaultSerialPath(1), "\\\\.\\COM1");
  EXPECT_EQ(platform::DefaultSerialPath(20), "\\\\.\\COM20");
#else
  // COMn maps to /dev/ttyS(n-1), so port 20 maps to /dev/ttyS19.
  EXPECT_EQ(platform::DefaultSerialPath(1), "/dev/ttyS0");
  EXPECT_EQ(platform::DefaultSerialPath(20), "/dev/ttyS19");
#endif
}

// A tool shows which device COMn is by asking the library, so the two never disagree.
TEST_F(ConnectionTest, PortPathIsToldAsTheLibraryWouldOpenIt) {
  char buffer[16];
  KorvaneSetPortPath(3, "/dev/ttyUSB-long-name");
  // The full length is returned: "/dev/ttyUSB-long-name" has 21 characters, although only 15 of
  // them fit beside the terminating zero.
  EXPECT_EQ(KorvaneGetPortPath(3, buffer, sizeof buffer), 21u);
  EXPECT_STREQ(buffer, "/dev/ttyUSB-lon");  // cut to the buffer, zero-ended
  KorvaneSetPortPath(3, nullptr);
  ::setenv("KORVANE_COM3", "/dev/pts/9", 1);
  // With the override cleared, the length comes from the environment path: "/dev/pts/9" has 10
  // characters.
  EXPECT_EQ(KorvaneGetPortPath(3, buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "/dev/pts/9");
  ::unsetenv("KORVANE_COM3");
  // "/dev/ttyS19" or "\\.\COM20": the length alone
  EXPECT_EQ(KorvaneGetPortPath(20, nullptr, 0), platform::DefaultSerialPath(20).size());
  // Port 0 names no line, so the result is 0 and the buffer is emptied.
  EXPECT_EQ(KorvaneGetPortPath(0, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  // Port 21 names no line either and also gives 0.
  EXPECT_EQ(KorvaneGetPortPath(21, buffer, sizeof buffer), 0u);
}

}  // namespace
}  // namespace korvane::testing
