// The automatic flow against a scripted device on a pseudo-terminal, in a temporary archive:
// the commands on the line, the files it leaves, the waits and their bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>


#include "commands/out_string.h"
#include "fixtures/emulator_process.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing/auto_flow.h"
#include "protocol/base64.h"
#include "signing_fixture.h"

namespace korvane::testing {
namespace {

using Commands = std::vector<std::string>;

// A device whose last closed Z is 12 and that signs whatever it is given.
std::string SigningDevice(const std::string &command) {
  if (command == "Z/") return Reply(0, "12/0/0/0/");
  if (command == "}/") return CloseReply();
  return Reply(0);
}

class AutomaticFlow : public SigningWireTest {
 protected:
  void SetUp() override {
    SigningWireTest::SetUp();
    boxes_ = &CatchMessageBoxes();
  }
  void TearDown() override {
    KorvaneSetMessageBoxHandler(nullptr);
    SigningWireTest::TearDown();
  }
  std::string Root() const { return root_.path(); }  // given without its separator
  std::string Day() const { return root_.path() + "/Z0013/"; }
  static constexpr const char *kDocument = "KRV109040700130005_a.txt";
  static constexpr const char *kSignatureFile = "KRV109040700130005_b.txt";
  static constexpr const char *kLine = "SIG 0005 00000042 0904071011 KRV1";

  TempFolder root_;
  std::vector<ShownBox> *boxes_ = nullptr;
};

TEST_F(AutomaticFlow, DocumentSentInBlocksIsFiledWithExactlyTheSignedBytesAndItsLine) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "RECEIPT 1", 0, 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "\x81\x80 2\r\n", 1, 0), 0);  // code page 737 beta becomes 0xC2; 0x80 stays
  EXPECT_EQ(AutoSendBlock(0, "NOT FILED", 0, 1), 0);
  EXPECT_EQ(AutoSendBlock(0, "END", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();

  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "@/RECEIPT 1/",
                                         "&/" + protocol::Base64Encode("\xC2\x80 2\r\n") + "/", "&/Tk9UIEZJTEVE/",
                                         "&/RU5E/", "}/"}));
  EXPECT_EQ(line.str(), kLine);
  EXPECT_EQ(FolderEntries(Day()), (std::vector<std::string>{kDocument, kSignatureFile}));
  EXPECT_EQ(ReadWholeFile(Day() + kDocument), "RECEIPT 1\xC2\x80 2\r\nEND");
  EXPECT_EQ(ReadWholeFile(Day() + kSignatureFile), kLine);
  EXPECT_TRUE(boxes_->empty());
}

TEST_F(AutomaticFlow, RecoveryRecordsOnlyALineInTheSignatureFile) {
  ::mkdir(Day().c_str(), 0755);
  WriteWholeFile(Day() + kSignatureFile, "FIRST");
  peer().Run([](PtyPeer &p) {
    PlayDevice(p, SigningDevice, "}/");
    PlayDevice(p, [](const std::string &c) {
      return c == "}/" ? CloseReply("43/6/070409/1012/SIG2/KRV1/13/") : SigningDevice(c);
    }, "}/");
  });
  OutString line;
  for (int document = 0; document < 2; ++document) {
    ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 1), 0);
    EXPECT_EQ(AutoSendBlock(0, "AGAIN", 0, 0), 0);
    EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 1), 0);
  }
  peer().Join();
  EXPECT_EQ(peer().commands()[1], "{/1/");
  EXPECT_EQ(line.str(), "unchanged");
  EXPECT_EQ(ReadWholeFile(Day() + kSignatureFile), std::string("FIRST\r\n") + kLine);
  EXPECT_EQ(ReadWholeFile(Day() + "KRV109040700130006_b.txt"),
            std::string(signing::RecoveryHeader()) + "\r\nSIG2 0006 00000043 0904071012 KRV1");
  EXPECT_EQ(FolderEntries(Day()), (std::vector<std::string>{kSignatureFile, "KRV109040700130006_b.txt"}));
}

TEST_F(AutomaticFlow, AStaleBlockIsCancelledAndTheOpenSentAgain) {
  int opens = 0;
  peer().Run([&](PtyPeer &p) {
    PlayDevice(p, [&](const std::string &c) {
      if (c == "{/0/") return Reply(++opens == 1 ? 16 : 0);
      return SigningDevice(c);
    }, "{/0/", 1500, 2);
  });
  EXPECT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "^/", "{/0/"}));
}

TEST_F(AutomaticFlow, ABusyDeviceIsAskedForItsStatusUntilFreeThenTheCommandGoesAgain) {
  // The first close and the first two status queries are answered 14.
  int busy_answers = 0;
  peer().Run([&](PtyPeer &p) {
    PlayDevice(p, [&](const std::string &c) {
      const bool busy = (c == "}/" && busy_answers == 0) || (c == "?/" && busy_answers < 3);
      if (busy) ++busy_answers;
      return busy ? Reply(14) : SigningDevice(c);
    }, "}/", 1500, 2);
  });
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "X", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "@/X/", "}/", "?/", "?/", "?/", "}/"}));
  EXPECT_EQ(line.str(), kLine);
}

TEST_F(AutomaticFlow, EndlessBusyOrStaleBlockEndsWith14AfterTheWait) {
  MutableTiming().signing_wait_ms = 150;
  struct Case {
    const char *name;
    DeviceAnswer device;
    Commands repeated;  // what the host keeps sending
  } cases[] = {
      {"busy", [](const std::string &c) { return c == "Z/" ? Reply(14) : Reply(0); }, {"Z/", "?/"}},
      {"stale block",
       [](const std::string &c) { return c == "{/0/" ? Reply(16) : SigningDevice(c); },
       {"{/0/", "^/"}},
  };
  for (const auto &c : cases) {
    ResetLibraryState();
    UseShortTimeouts();
    MutableTiming().signing_wait_ms = 150;
    MutableTiming().busy_pass_limit = 1;
    KorvaneSetPortPath(kPort, peer().path().c_str());
    const std::size_t before = peer().commands().size();
    peer().Run([&](PtyPeer &p) { PlayDevice(p, c.device, {}, 300); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), result::kBusy) << c.name;
    const auto waited = std::chrono::steady_clock::now() - start;
    VCloseSerial(kPort);
    peer().Join();
    // It waited rather than giving up at once (the library counts whole milliseconds of its
    // own clock, so the bound leaves room), and it gave up rather than hanging.
    EXPECT_GE(waited, std::chrono::milliseconds(100)) << c.name;
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << c.name;
    const Commands sent = peer().commands();
    ASSERT_GT(sent.size(), before + 4) << c.name;
    for (std::size_t i = before; i < sent.size(); ++i) {
      EXPECT_TRUE(sent[i] == c.repeated[0] || sent[i] == c.repeated[1] || sent[i] == "Z/") << c.name << ": " << sent[i];
    }
  }
}

// Nothing is signed that could not be filed: no block is opened when temp.txt cannot be made,
// and the result does not claim a signature.
TEST_F(AutomaticFlow, AnArchiveThatCannotBeWrittenOpensNoBlock) {
  WriteWholeFile(Root() + "/not-a-folder", "");
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "Z/"); });
  EXPECT_EQ(AutoStartSignatureBlock(kPort, (Root() + "/not-a-folder").c_str(), 0), result::kArchiveUnavailable);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/"}));
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].text, "Cannot open file for write");
  EXPECT_EQ((*boxes_)[0].caption, Root() + "/not-a-folder/Z0013/temp.txt");
}

TEST_F(AutomaticFlow, TextsOverFiveHundredBytesAreRefusedUnsent) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, std::string("@/") + std::string(500, 'A') + "/"); });
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, std::string(501, 'A').c_str(), 0, 0), result::kCommandTooLong);
  EXPECT_EQ(AutoSendBlock(0, nullptr, 0, 0), result::kBadArgument);
  EXPECT_EQ(AutoSendBlock(0, std::string(500, 'A').c_str(), 0, 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "@/" + std::string(500, 'A') + "/"}));
  EXPECT_EQ(ReadWholeFile(Day() + "temp.txt"), std::string(500, 'A'));
}

// The device signed, but its answer never arrived: the next start keeps that document.
TEST_F(AutomaticFlow, ADocumentWhoseCloseReplyWasLostIsMovedAsideNotEmptied) {
  peer().Run([](PtyPeer &p) {
    PlayDevice(p, SigningDevice, "@/SIGNED?/");
    p.AcceptCommand(2000);  // "}/" taken, never answered
  });
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  ASSERT_EQ(AutoSendBlock(0, "SIGNED?", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kNoReplyStart);
  peer().Join();
  EXPECT_EQ(ReadWholeFile(Day() + "temp.txt"), "SIGNED?");
  // The device may have signed it: nothing more goes into that document.
  EXPECT_EQ(AutoSendBlock(0, "MORE", 0, 0), result::kNoOpenDocument);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kNoOpenDocument);
  EXPECT_EQ(ReadWholeFile(Day() + "temp.txt"), "SIGNED?");

  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  ASSERT_EQ(AutoStartSignatureBlock(0, Root().c_str(), 0), 0);
  const std::string kept = signing::MovedAsideDocument();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.rfind(Day() + "unfiled-", 0), 0u) << kept;
  EXPECT_EQ(ReadWholeFile(kept), "SIGNED?");
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].caption, kept);
  EXPECT_EQ(AutoSendBlock(0, "NEXT", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(ReadWholeFile(Day() + kDocument), "NEXT");
  EXPECT_EQ(ReadWholeFile(kept), "SIGNED?");

  // An empty temp.txt (a document cancelled before any data) is simply used again.
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "{/0/"); });
  WriteWholeFile(Day() + "temp.txt", "");
  ASSERT_EQ(AutoStartSignatureBlock(0, Root().c_str(), 0), 0);
  peer().Join();
  EXPECT_EQ(signing::MovedAsideDocument(), "");
  EXPECT_EQ(boxes_->size(), 1u);
}

TEST_F(AutomaticFlow, ARenameThatWouldReplaceAFileKeepsBothDocuments) {
  ::mkdir(Day().c_str(), 0755);
  WriteWholeFile(Day() + kDocument, "FILED EARLIER");
  WriteWholeFile(Day() + kSignatureFile, "EARLIER LINE");
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "NEW", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kArchiveWriteFailed);
  peer().Join();
  EXPECT_EQ(line.str(), kLine);  // the device did sign
  EXPECT_EQ(ReadWholeFile(Day() + kDocument), "FILED EARLIER");
  EXPECT_EQ(ReadWholeFile(Day() + kSignatureFile), "EARLIER LINE");
  EXPECT_EQ(ReadWholeFile(Day() + "KRV109040700130005_a.unfiled"), "NEW");
  EXPECT_EQ(ReadWholeFile(Day() + "KRV109040700130005_b.unfiled"), kLine);
  EXPECT_FALSE(platform::FileExists(Day() + "temp.txt"));
  EXPECT_EQ(boxes_->size(), 1u);
}

// A block whose answer never came may or may not be in the device's block: the document can no
// longer be filed as signed, so nothing more goes into it. The next start clears the stale block
// and drops the old temp.txt quietly, since its close never went out.
TEST_F(AutomaticFlow, ABlockWhoseDeliveryIsInDoubtEndsTheDocument) {
  peer().Run([](PtyPeer &p) {
    PlayDevice(p, SigningDevice, "{/0/");
    p.AcceptCommand(2000);  // "@/LOST?/" taken, never answered
  });
  OutString line("previous");
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "LOST?", 0, 0), result::kNoReplyStart);
  peer().Join();
  const std::size_t sent = peer().commands().size();
  EXPECT_EQ(AutoSendBlock(0, "MORE", 0, 0), result::kNoOpenDocument);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kNoOpenDocument);
  EXPECT_EQ(line.str(), "");
  EXPECT_EQ(peer().commands().size(), sent);  // nothing went out

  peer().Run([](PtyPeer &p) {
    int opens = 0;
    PlayDevice(p, [&](const std::string &c) { return c == "{/0/" && opens++ == 0 ? Reply(16) : SigningDevice(c); },
               "}/");
  });
  ASSERT_EQ(AutoStartSignatureBlock(0, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "NEW", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "@/LOST?/", "Z/", "{/0/", "^/", "{/0/", "@/NEW/", "}/"}));
  EXPECT_EQ(ReadWholeFile(Day() + kDocument), "NEW");
  EXPECT_EQ(FolderEntries(Day()), (std::vector<std::string>{kDocument, kSignatureFile}));
  EXPECT_TRUE(boxes_->empty());
}

// A cancelled document was never sent for closing, so it is no lost signature: no alarm, no
// file left behind.
TEST_F(AutomaticFlow, ACancelledDocumentIsDroppedQuietly) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line, a, b, c, d, e;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "CANCELLED", 0, 0), 0);
  EXPECT_EQ(CancelSignatureBlock(0, a.out(), b.out(), c.out(), d.out(), e.out()), 0);
  EXPECT_EQ(AutoSendBlock(0, "AFTER", 0, 0), result::kNoOpenDocument);
  ASSERT_EQ(AutoStartSignatureBlock(0, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "NEXT", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(ReadWholeFile(Day() + kDocument), "NEXT");
  EXPECT_EQ(FolderEntries(Day()), (std::vector<std::string>{kDocument, kSignatureFile}));
  EXPECT_TRUE(boxes_->empty());
  EXPECT_EQ(signing::MovedAsideDocument(), "");
}

// The device is never asked to sign what the archive could not take: the block is cancelled
// instead, and the result says nothing was signed.
TEST_F(AutomaticFlow, BytesThatCannotReachTheDiskCancelTheBlockInsteadOfClosingIt) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "^/"); });
  OutString line("previous");
  {
    FileSizeLimit limit(8);
    ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
    EXPECT_EQ(AutoSendBlock(0, "12345", 0, 0), 0);
    EXPECT_EQ(AutoSendBlock(0, "6789ABC", 0, 0), result::kArchiveUnavailable);
    EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kNoOpenDocument);
  }
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "{/0/", "@/12345/", "@/6789ABC/", "^/"}));
  EXPECT_EQ(line.str(), "");
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].caption, Day() + "temp.txt");
}

// A link planted as temp.txt, dangling or not, is never written through; and an archive root
// that is missing is made, as the Z exports make their folder.
TEST_F(AutomaticFlow, TheTemporaryDocumentIsNeverALinkAndAMissingRootIsMade) {
  ::mkdir(Day().c_str(), 0755);
  ASSERT_EQ(::symlink((Root() + "/elsewhere").c_str(), (Day() + "temp.txt").c_str()), 0);
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  EXPECT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), result::kArchiveUnavailable);
  EXPECT_FALSE(platform::FileExists(Root() + "/elsewhere"));
  EXPECT_EQ(platform::Entry(Day() + "temp.txt"), platform::EntryKind::kOther);

  const std::string fresh = Root() + "/fresh-root";
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(0, fresh.c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "DOC", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"Z/", "Z/", "{/0/", "@/DOC/", "}/"}));
  EXPECT_EQ(ReadWholeFile(fresh + "/Z0013/" + kDocument), "DOC");
}

const std::string kOverlongSerialReply = "42/5/070409/101112/SIG/" + std::string(256, 'K') + "/13/";
const std::string kOverlongSerialLine = "42 5 070409 101112 SIG " + std::string(256, 'K') + " 13";

// A close reply longer than a short buffer keeps every word whole: the name and the line carry
// the device's serial as it sent it, never a shortened one.
TEST_F(AutomaticFlow, ALongSerialIsFiledWholeNeverCut) {
  const std::string serial(120, 'S');
  peer().Run([&](PtyPeer &p) {
    PlayDevice(p, [&](const std::string &c) {
      return c == "}/" ? CloseReply("42/5/070409/101112/SIG/" + serial + "/13/") : SigningDevice(c);
    }, "}/");
  });
  OutString line;
  ASSERT_EQ(AutoStartSignatureBlock(kPort, Root().c_str(), 0), 0);
  EXPECT_EQ(AutoSendBlock(0, "DOC", 0, 0), 0);
  EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
  peer().Join();
  EXPECT_EQ(line.str(), "SIG 0005 00000042 0904071011 " + serial);
  EXPECT_EQ(ReadWholeFile(Day() + serial + "09040700130005_a.txt"), "DOC");
  EXPECT_EQ(ReadWholeFile(Day() + serial + "09040700130005_b.txt"), line.str());
}

// The device has signed whatever its reply says: the line goes back to the till, and the
// document with its line is kept under names that cannot escape the folder. "Refused" would
// make the till sign the same document a second time.
TEST_F(AutomaticFlow, SignedRepliesThatCannotNameFilesAreKeptUnderSafeNames) {
  struct Case {
    const char *reply;
    const char *line;  // handed back and kept beside the document
  } cases[] = {
      {"42/5/070409/101112/SIG/../13/", "SIG 0005 00000042 0904071011 .."},  // climbing out of the folder
      {"42/5/070409/101112/SIG/A\\B/13/", "SIG 0005 00000042 0904071011 A\\B"},  // another platform's separator
      {"42/5/070409/101112/SIG/K\x1b" "1/13/", "SIG 0005 00000042 0904071011 K\x1b" "1"},  // a control byte
      {"42/5/070409/101112/SIG/K*?/13/", "SIG 0005 00000042 0904071011 K*?"},  // wildcards of a file search
      {"42/5/0704/101112/SIG/KRV1/13/", "42 5 0704 101112 SIG KRV1 13"},     // a short date word
      {"42/5/070409/101112/SIG/", "42 5 070409 101112 SIG"},                 // words missing
      {kOverlongSerialReply.c_str(), kOverlongSerialLine.c_str()},            // a word beyond any name
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reply);
    TempFolder root;
    const std::string day = root.path() + "/Z0013/";
    peer().Run([&](PtyPeer &p) {
      PlayDevice(p, [&](const std::string &cmd) { return cmd == "}/" ? CloseReply(c.reply) : SigningDevice(cmd); },
                 "}/");
    });
    OutString line;
    boxes_->clear();
    ASSERT_EQ(AutoStartSignatureBlock(kPort, root.path().c_str(), 0), 0);
    EXPECT_EQ(AutoSendBlock(0, "DOC", 0, 0), 0);
    EXPECT_EQ(AutoEndSignatureBlock(0, line.out(), 0), result::kArchiveWriteFailed);
    peer().Join();
    VCloseSerial(kPort);
    EXPECT_EQ(line.str(), c.line);
    ASSERT_EQ(boxes_->size(), 1u);
    const std::vector<std::string> kept = FolderEntries(day);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].rfind("unnamed-", 0), 0u) << kept[0];
    EXPECT_EQ(kept[0].substr(kept[0].size() - 10), "_a.unfiled");
    EXPECT_EQ(kept[1].substr(kept[1].size() - 10), "_b.unfiled");
    EXPECT_EQ(ReadWholeFile(day + kept[0]), "DOC");
    EXPECT_EQ(ReadWholeFile(day + kept[1]), c.line);
    EXPECT_EQ(FolderEntries(root.path()), (std::vector<std::string>{"Z0013"}));
  }
}

}  // namespace
}  // namespace korvane::testing
