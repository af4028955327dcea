// The five block exports against a scripted device on a pseudo-terminal: the exact commands
// on the line and the out-strings made of the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/out_string.h"
#include "fixtures/emulator_process.h"
#include "signing_fixture.h"

namespace korvane::testing {
namespace {

using Commands = std::vector<std::string>;

// Adds nothing to SigningWireTest: each test drives kPort against the base fixture's scripted peer
// and checks the commands that peer recorded.
class BlockCommandsOnTheLine : public SigningWireTest {};

// Plain texts go out as "@/text/", with any "/" left inside them. The first text holding CR LF
// goes base64 as "&/…/", and from then on every text stays base64, even "PLAIN" or an empty one.
// The empty text sent before that went plain as "@//".
TEST_F(BlockCommandsOnTheLine, SendBlockGoesPlainUntilATextNeedsBase64AndEncodedForGoodAfter) {
  struct Step {
    const char *text;
    const char *command;
  } steps[] = {
      {"", "@//"},
      {"SALE 1/2", "@/SALE 1/2/"},    // a "/" inside goes out unchanged
      {"TOTAL\r\n", "&/VE9UQUwNCg==/"},
      {"PLAIN", "&/UExBSU4=/"},       // the latch stays set
      {"", "&//"},
  };
  // Every command is answered 0 until "&//", the last expected command, has been served.
  peer().Run([](PtyPeer &p) { PlayDevice(p, [](const std::string &) { return Reply(0); }, "&//"); });
  EXPECT_EQ(BeginSignatureBlock(kPort, 0), 0);
  for (const auto &s : steps) EXPECT_EQ(SendBlock(kPort, s.text), 0) << s.text;
  peer().Join();
  Commands expected{"{/0/"};
  for (const auto &s : steps) expected.push_back(s.command);
  EXPECT_EQ(peer().commands(), expected);
}

TEST_F(BlockCommandsOnTheLine, GreekTextSetsTheLatchAndTheAutomaticFlowKeepsItsOwn) {
  peer().Run([](PtyPeer &p) {
    PlayDevice(p, [](const std::string &c) { return c == "Z/" ? Reply(0, "12/0/0/0/") : Reply(0); }, "@/AB/");
  });
  TempFolder root;
  // With no block opened, these high bytes alone set SendBlock's latch, so both this text and the
  // plain "AB" after it go out base64.
  EXPECT_EQ(SendBlock(kPort, "\xC1\xC2"), 0);     // ΑΒ in Windows-1253
  EXPECT_EQ(SendBlock(kPort, "AB"), 0);
  ASSERT_EQ(AutoStartSignatureBlock(kPort, root.path().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "AB", 0, 0), 0);  // its latch is still clear
  peer().Join();
  VCloseSerial(kPort);
  EXPECT_EQ(peer().commands(), (Commands{"&/wcI=/", "&/QUI=/", "Z/", "{/0/", "@/AB/"}));
}

// The close reply's words are reshaped: 5 becomes "00000005" and 3 becomes "0003". The date 070409
// comes back as 090407, the time 101112 is cut to "1011", and the Z count 7 is padded to "0007".
// Signature and serial pass through unchanged.
TEST_F(BlockCommandsOnTheLine, CloseRepliesBecomePaddedCountsArchiveDateAndShortTime) {
  peer().Run([](PtyPeer &p) { p.ServeExchange(CloseReply("5/3/070409/101112/ABCDEF/KRV1/7/")); });
  OutString total, daily, date, time, signature, serial, z;
  EXPECT_EQ(EndSignatureBlock(kPort, total.out(), daily.out(), date.out(), time.out(), signature.out(), serial.out(),
                              z.out()),
            0);
  peer().Join();
  // EndSignatureBlock sends only the close, with no open or status query of its own.
  EXPECT_EQ(peer().commands(), (Commands{"}/"}));
  EXPECT_EQ(total.str(), "00000005");
  EXPECT_EQ(daily.str(), "0003");
  EXPECT_EQ(date.str(), "090407");
  EXPECT_EQ(time.str(), "1011");
  EXPECT_EQ(signature.str(), "ABCDEF");
  EXPECT_EQ(serial.str(), "KRV1");
  EXPECT_EQ(z.str(), "0007");
}

// A refused close returns the device's status, here 17 or 30, as its result.
TEST_F(BlockCommandsOnTheLine, RefusalsComeBackAsTheDevicesCode) {
  struct Case {
    int status;
  } cases[] = {{17}, {30}};
  for (const auto &c : cases) {
    peer().Run([&](PtyPeer &p) { p.ServeExchange(Reply(c.status)); });
    OutString total, daily, date, time, signature, serial, z;
    EXPECT_EQ(EndSignatureBlock(kPort, total.out(), daily.out(), date.out(), time.out(), signature.out(),
                                serial.out(), z.out()),
              c.status);
    peer().Join();
    EXPECT_EQ(total.str(), "");  // set, though nothing was there to set it from
  }
}

// LastSignature sends its index as "$/n/" and passes the reply's five words through as sent, and a
// refusal (31) is returned as is. CancelSignatureBlock sends "^/" and fills the same five strings.
TEST_F(BlockCommandsOnTheLine, LastSignatureAndCancelHandTheFiveWordsOnUnchanged) {
  peer().Run([](PtyPeer &p) {
    p.ServeExchange(Reply(0, "42/5/070409/101112/ABCDEF/"));
    p.ServeExchange(Reply(31));
    p.ServeExchange(Reply(0, "42/5/070409/101113/0000/"));
  });
  OutString a, b, c, d, e;
  EXPECT_EQ(LastSignature(kPort, 0, a.out(), b.out(), c.out(), d.out(), e.out()), 0);
  EXPECT_EQ(a.str() + " " + b.str() + " " + c.str() + " " + d.str() + " " + e.str(), "42 5 070409 101112 ABCDEF");
  EXPECT_EQ(LastSignature(kPort, 99, a.out(), b.out(), c.out(), d.out(), e.out()), 31);
  EXPECT_EQ(CancelSignatureBlock(kPort, a.out(), b.out(), c.out(), d.out(), e.out()), 0);
  EXPECT_EQ(d.str() + " " + e.str(), "101113 0000");
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"$/0/", "$/99/", "^/"}));
}

// A failed open returns before any string is touched, so "unchanged", which OutString holds before
// any call, stays.
TEST_F(BlockCommandsOnTheLine, APortThatCannotOpenSendsNothingAndLeavesTheStringsAlone) {
  KorvaneSetPortPath(2, "/nonexistent/tty");
  OutString total, daily, date, time, signature, serial, z;
  EXPECT_EQ(EndSignatureBlock(2, total.out(), daily.out(), date.out(), time.out(), signature.out(), serial.out(),
                              z.out()),
            result::kPortOpenFailed);
  EXPECT_EQ(total.str(), "unchanged");
  EXPECT_EQ(SendBlock(2, "X"), result::kPortOpenFailed);
  EXPECT_EQ(BeginSignatureBlock(2, 1), result::kPortOpenFailed);
  // A null out-string or null text is rejected with kBadArgument even on the working kPort, before
  // anything is sent, as the empty received list shows.
  EXPECT_EQ(EndSignatureBlock(kPort, nullptr, daily.out(), date.out(), time.out(), signature.out(), serial.out(),
                              z.out()),
            result::kBadArgument);
  EXPECT_EQ(SendBlock(kPort, nullptr), result::kBadArgument);
  EXPECT_TRUE(peer().received().empty());
}

}  // namespace
}  // namespace korvane::testing
