// Whole-file signing against a scripted device: block sizes and forms on the serial line and
// over SDNP, the waits around the open, the refusals, and the files it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/out_string.h"
#include "fixtures/emulator_process.h"
#include "fixtures/udp_peer.h"
#include "link/sdnp_internal.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "protocol/base64.h"
#include "signing_fixture.h"

namespace korvane::testing {
namespace {

using Commands = std::vector<std::string>;

// Answers every close with the default CloseReply and everything else with 0. Whole-file signing
// sends no Z query, so none is scripted.
std::string SigningDevice(const std::string &command) {
  return command == "}/" ? CloseReply() : Reply(0);
}

// Printable text of a given length, different at every position.
std::string Text(std::size_t length, char first = 'A') {
  std::string text;
  // Position i holds first + i % 26, so Text(28) is "A" through "Z" followed by "AB".
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

// Catches message boxes for the whole test, so each case can check which box, if any, was shown.
class WholeFileSigning : public SigningWireTest {
 protected:
  void SetUp() override {
    SigningWireTest::SetUp();
    boxes_ = &CatchMessageBoxes();
  }
  void TearDown() override {
    // The box handler is unset before the base teardown, so later tests do not report into this
    // fixture's list.
    KorvaneSetMessageBoxHandler(nullptr);
    SigningWireTest::TearDown();
  }
  // Signs bytes written to a file in the source folder into the target folder.
  ResultCode Sign(const std::string &bytes, OutString &line, int16_t recovery = 0, int16_t convert = 0) {
    // The source is rewritten on each call, so cases within one test do not see each other's
    // bytes.
    WriteWholeFile(Source(), bytes);
    // Convert goes before the line and recovery comes last, the reverse of Sign's own parameter
    // order.
    return AutoSendSignatureFile(kPort, Source().c_str(), Target().c_str(), convert, line.out(), recovery);
  }
  std::string Source() const { return source_.path() + "/receipt.txt"; }
  std::string Target() const { return target_.path() + "/day"; }  // no separator given
  // The name comes from the default close reply's words, the same for every case here.
  std::string Filed(const char *suffix) const { return Target() + "/KRV109040700130005" + suffix; }

  TempFolder source_, target_;
  std::vector<ShownBox> *boxes_ = nullptr;
};

// 1200 bytes split into 500, 500 and 200. 1000 bytes give exactly two blocks with no empty third,
// and a single byte gives one block.
TEST_F(WholeFileSigning, SerialLineTakesBlocksOfFiveHundredAndTheFileIsFiledWhole) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;
  } cases[] = {{1200, {500, 500, 200}}, {1000, {500, 500}}, {1, {1}}};
  for (const auto &c : cases) {
    // The peer's command list grows across Runs, so each case reads only what it added.
    const std::size_t before = peer().commands().size();
    peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
    OutString line;
    const std::string bytes = Text(c.size);
    ASSERT_EQ(Sign(bytes, line), 0) << c.size;
    peer().Join();
    const Commands all = peer().commands();
    const Commands sent(all.begin() + static_cast<long>(before), all.end());
    // The open, one command per block, and the close.
    ASSERT_EQ(sent.size(), c.blocks.size() + 2) << c.size;
    EXPECT_EQ(sent.front(), "{/0/");
    EXPECT_EQ(sent.back(), "}/");
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(sent[i + 1], "@/" + bytes.substr(at, c.blocks[i]) + "/") << c.size << " block " << i;
      at += c.blocks[i];
    }
    EXPECT_EQ(line.str(), "SIG 0005 00000042 0904071011 KRV1");
    EXPECT_EQ(ReadWholeFile(Filed("_a.txt")), bytes);
    EXPECT_EQ(ReadWholeFile(Filed("_b.txt")), line.str());
    // The working copy temp.trt is gone once the document is filed.
    EXPECT_FALSE(platform::FileExists(Target() + "/temp.trt"));
    // The filed pair is removed so the next case's identical names find a free folder; a name that
    // is already taken sends the document to .unfiled instead.
    std::remove(Filed("_a.txt").c_str());
    std::remove(Filed("_b.txt").c_str());
  }
}

TEST_F(WholeFileSigning, EachBlockChoosesItsOwnFormOnTheSerialLine) {
  // Control bytes make one block base64; the next goes plain again, and Greek bytes stay plain.
  const std::string first = Text(498) + "\r\n";
  const std::string second = "\xC1\xC2\xC3 plain";
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line;
  ASSERT_EQ(Sign(first + second, line), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(),
            (Commands{"{/0/", "&/" + protocol::Base64Encode(first) + "/", "@/" + second + "/", "}/"}));
  EXPECT_EQ(ReadWholeFile(Filed("_a.txt")), first + second);
}

// With convert set to 1, 0x81 and 0x82 become 0xC2 and 0xC3 while 0x80 is left alone, and the
// converted bytes are both sent and filed.
TEST_F(WholeFileSigning, GreekConversionAppliesToWhatIsSentAndFiled) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line;
  ASSERT_EQ(Sign("\x80\x81\x82", line, 0, 1), 0);
  peer().Join();
  // Index 1 is the first block, after the open.
  EXPECT_EQ(peer().commands()[1], "@/\x80\xC2\xC3/");
  EXPECT_EQ(ReadWholeFile(Filed("_a.txt")), "\x80\xC2\xC3");
}

// The first open is answered 14 (busy), so a "?/" status query comes before the open goes again.
// The second is answered 16 (a stale block), so "^/" cancels it, and the third open succeeds.
TEST_F(WholeFileSigning, TheOpenWaitsOutABusyDeviceAndCancelsAStaleBlock) {
  int opens = 0;
  peer().Run([&](PtyPeer &p) {
    PlayDevice(p, [&](const std::string &c) {
      if (c == "{/0/") {
        ++opens;
        if (opens == 1) return Reply(14);
        if (opens == 2) return Reply(16);
      }
      return SigningDevice(c);
    }, "}/");
  });
  OutString line;
  ASSERT_EQ(Sign("DOC", line), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"{/0/", "?/", "{/0/", "^/", "{/0/", "@/DOC/", "}/"}));
}

// No "@/" block goes out for an empty file, yet the close is still sent; its refusal 30 becomes
// the result and the line is left untouched.
TEST_F(WholeFileSigning, AnEmptyFileSendsNoBlockAndTheDevicesRefusalComesBack) {
  peer().Run([](PtyPeer &p) {
    PlayDevice(p, [](const std::string &c) { return c == "}/" ? Reply(30) : Reply(0); }, "}/");
  });
  OutString line;
  EXPECT_EQ(Sign("", line), 30);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"{/0/", "}/"}));
  EXPECT_EQ(line.str(), "unchanged");
}

// Every refusal before the device is asked says so in its result: none of them claims success.
TEST_F(WholeFileSigning, RefusalsBeforeTheDeviceIsAskedSendNothing) {
  WriteWholeFile(Source(), "DOC");
  // The source folder itself is given as the file: the test expects it to open but fail to read,
  // hence "Cannot read file" rather than "Cannot open file".
  const std::string folder_given = source_.path();
  const std::string missing = Source() + ".missing";
  struct Case {
    const char *what;
    std::function<ResultCode(OutString &)> sign;
    ResultCode expected;
    const char *box;  // "" when none
  } cases[] = {
      {"zero byte", [&](OutString &l) { return Sign(std::string("AB\0CD", 5), l); }, result::kFileHoldsZeroByte,
       "Cannot sign a file holding a zero byte"},
      {"empty name", [&](OutString &l) { return AutoSendSignatureFile(kPort, "", Target().c_str(), 0, l.out(), 0); },
       result::kBadArgument, "Filename missing!"},
      {"missing file",
       [&](OutString &l) { return AutoSendSignatureFile(kPort, missing.c_str(), Target().c_str(), 0, l.out(), 0); },
       result::kFileUnreadable, "Cannot open file"},
      {"a folder",
       [&](OutString &l) {
         return AutoSendSignatureFile(kPort, folder_given.c_str(), Target().c_str(), 0, l.out(), 0);
       },
       result::kFileUnreadable, "Cannot read file"},
      {"no line", [&](OutString &) { return AutoSendSignatureFile(kPort, Source().c_str(), Target().c_str(), 0, nullptr, 0); },
       result::kBadArgument, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    boxes_->clear();
    OutString line;
    EXPECT_EQ(c.sign(line), c.expected);
    // An empty box text means no box may be shown.
    if (*c.box) {
      ASSERT_EQ(boxes_->size(), 1u);
      EXPECT_EQ((*boxes_)[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes_->empty());
    }
    EXPECT_EQ(line.str(), "unchanged");
  }
  // None of the five cases reaches the device, and none leaves anything in the target folder.
  EXPECT_TRUE(peer().received().empty());
  EXPECT_EQ(FolderEntries(Target()), std::vector<std::string>{});
}

// The copy cannot be made (a link planted under its name): nothing is signed, and nothing is
// written through the link.
TEST_F(WholeFileSigning, ACopyThatCannotBeMadeSignsNothing) {
  ::mkdir(Target().c_str(), 0755);
  // The link points at a file that does not exist yet, so any write through it would create
  // "elsewhere".
  ASSERT_EQ(::symlink((source_.path() + "/elsewhere").c_str(), (Target() + "/temp.trt").c_str()), 0);
  OutString line;
  EXPECT_EQ(Sign("DOC", line), result::kArchiveUnavailable);
  EXPECT_TRUE(peer().received().empty());
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].text, "Cannot open file for write");
  EXPECT_FALSE(platform::FileExists(source_.path() + "/elsewhere"));
  EXPECT_EQ(line.str(), "unchanged");
}

// Recovery re-signs a document that is already filed: the open is "{/1/", the line is not handed
// back, and the new line is appended after CR LF to the existing _b file.
TEST_F(WholeFileSigning, RecoveryAppendsALineAndChangesNothingElse) {
  ::mkdir(Target().c_str(), 0755);
  const std::string document = Filed("_a.txt");
  WriteWholeFile(document, "FILED");
  WriteWholeFile(Filed("_b.txt"), "FIRST");
  const auto before = FolderEntries(Target());
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/"); });
  OutString line;
  // Here the target is given with a trailing "/", while the other tests give it without one.
  EXPECT_EQ(AutoSendSignatureFile(kPort, document.c_str(), (Target() + "/").c_str(), 0, line.out(), 1), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"{/1/", "@/FILED/", "}/"}));
  EXPECT_EQ(line.str(), "unchanged");
  EXPECT_EQ(FolderEntries(Target()), before);
  EXPECT_EQ(ReadWholeFile(document), "FILED");
  EXPECT_EQ(ReadWholeFile(Filed("_b.txt")), "FIRST\r\nSIG 0005 00000042 0904071011 KRV1");
}

// A copy that could not take all the bytes is never signed: the block is cancelled instead.
TEST_F(WholeFileSigning, BytesThatCannotReachTheDiskCancelTheBlockInsteadOfClosingIt) {
  // Twenty bytes against a size limit of eight: the block is sent in full before the short copy is
  // found, then cancelled with "^/" instead of closed.
  WriteWholeFile(Source(), Text(20));
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "^/"); });
  OutString line;
  {
    FileSizeLimit limit(8);
    EXPECT_EQ(AutoSendSignatureFile(kPort, Source().c_str(), Target().c_str(), 0, line.out(), 0),
              result::kArchiveUnavailable);
  }
  peer().Join();
  EXPECT_EQ(peer().commands(), (Commands{"{/0/", "@/" + Text(20) + "/", "^/"}));
  EXPECT_EQ(line.str(), "unchanged");
  // The partial copy is not left behind.
  EXPECT_EQ(FolderEntries(Target()), std::vector<std::string>{});
  ASSERT_EQ(boxes_->size(), 1u);
}

// A copy whose close went out may hold a signed document and is kept; one whose close never
// went out goes quietly. A signed reply that cannot name files still hands its line back.
TEST_F(WholeFileSigning, OnlyALeftoverCopyWhoseCloseWentOutIsKept) {
  ::mkdir(Target().c_str(), 0755);
  peer().Run([](PtyPeer &p) { PlayDevice(p, SigningDevice, "}/", 1500, 2); });
  OutString line;
  // A leftover copy with no .closing marker beside it is dropped with no box.
  WriteWholeFile(Target() + "/temp.trt", "NEVER CLOSED");
  EXPECT_EQ(Sign("FIRST", line), 0);
  EXPECT_TRUE(boxes_->empty());
  WriteWholeFile(Target() + "/temp.trt", "SENT BEFORE");
  // An empty .closing marker says this leftover's close went out, so the next signing keeps it as
  // "unfiled-…".
  WriteWholeFile(Target() + "/temp.trt.closing", "");
  boxes_->clear();
  peer().Join();

  peer().Run([](PtyPeer &p) {
    // The serial ".." cannot name a file, so the result is kArchiveWriteFailed, yet the line is
    // still handed back: 1 becomes 00000001 and 0001, and 070409 becomes 090407.
    PlayDevice(p, [](const std::string &c) { return c == "}/" ? CloseReply("1/1/070409/1011/S/../13/") : Reply(0); },
               "}/");
  });
  EXPECT_EQ(Sign("DOC", line), result::kArchiveWriteFailed);
  peer().Join();
  EXPECT_EQ(line.str(), "S 0001 00000001 0904071011 ..");
  std::vector<std::string> entries = FolderEntries(Target());
  // In sorted order: the filed pair from FIRST, the kept copy, then the unnamed document and its
  // line; "unfiled-" sorts before "unnamed-".
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], "KRV109040700130005_a.txt");
  EXPECT_EQ(ReadWholeFile(Target() + "/" + entries[0]), "FIRST");
  EXPECT_EQ(entries[1], "KRV109040700130005_b.txt");
  EXPECT_EQ(entries[2].rfind("unfiled-", 0), 0u);
  EXPECT_EQ(ReadWholeFile(Target() + "/" + entries[2]), "SENT BEFORE");
  EXPECT_EQ(entries[3].rfind("unnamed-", 0), 0u);
  EXPECT_EQ(ReadWholeFile(Target() + "/" + entries[3]), "DOC");
  EXPECT_EQ(ReadWholeFile(Target() + "/" + entries[4]), line.str());
  ASSERT_EQ(boxes_->size(), 2u);  // the copy kept, and the unnamed document
}

// Over SDNP the blocks are 100 bytes and go out raw, control bytes and all.
TEST(WholeFileSigningOverSdnp, TakesBlocksOfOneHundredSentRaw) {
  // Not a fixture test: it resets the library and sets short timeouts itself, and resets again at
  // the end.
  ResetLibraryState();
  UseShortTimeouts();
  MutableTiming().sdnp_request_ms = 500;
  UdpPeer peer("127.0.70.2");
  // The library sends its SDNP requests to the port the local UDP peer is bound to.
  MutableTiming().sdnp_port = peer.port();
  ConnType(1, "127.0.70.2");
  peer.Run([](UdpPeer &p) { p.ServeQuery(); });
  // VOpenSerial returns 1 here once the peer has served its query.
  ASSERT_EQ(VOpenSerial(0), 1);
  peer.Join();

  TempFolder source, target;
  // 150 bytes make blocks of 100 and 50; the CR LF at positions 98 and 99 goes out raw in the
  // first block, not base64.
  const std::string bytes = Text(98) + "\r\n" + Text(50);
  WriteWholeFile(source.path() + "/r.txt", bytes);
  peer.Run([](UdpPeer &p) {
    p.ServeSync();
    // Three plain answers cover the open and the two blocks, then the close gets the close reply.
    for (int i = 0; i < 3; ++i) p.ServeRequest(Reply(0));
    p.ServeRequest(CloseReply());
  });
  OutString line;
  EXPECT_EQ(AutoSendSignatureFile(0, (source.path() + "/r.txt").c_str(), target.path().c_str(), 0, line.out(), 0), 0);
  peer.Join();
  Commands sent;
  // Only request frames are taken, so the sync and the earlier query exchange do not appear in the
  // list.
  for (const auto &frame : peer.frames(protocol::sdnp::kReq)) sent.push_back(frame.data);
  EXPECT_EQ(sent, (Commands{"{/0/", "@/" + bytes.substr(0, 100) + "/", "@/" + bytes.substr(100) + "/", "}/"}));
  EXPECT_EQ(ReadWholeFile(target.path() + "/KRV109040700130005_a.txt"), bytes);
  VCloseSerial(0);
  ResetLibraryState();
}

}  // namespace
}  // namespace korvane::testing
