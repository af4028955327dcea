// The pieces every signing flow shares, on their own: the close reply, archive names,
// the recovery header, the Greek conversion and the block command rule.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "signing/archive.h"
#include "signing/block_commands.h"
#include "signing/greek.h"
#include "signing/signature_reply.h"

namespace korvane::signing {
namespace {

TEST(CloseReply, IsScannedIntoSevenBoundedFields) {
  struct Case {
    const char *reply;
    int z_digits;
    bool complete;
    long total, daily, z;
    const char *serial;
  } cases[] = {
      {"12345 5 070409 101112 ABCDEF S1 13", 4, true, 12345, 5, 13, "S1"},
      {"1 1 070409 1011 AB S1 12345", 4, true, 1, 1, 1234, "S1"},  // the flow reads Z with 4 digits
      {"1 1 070409 1011 AB S1 12345", 0, true, 1, 1, 12345, "S1"},  // whole-file: all of them
      {"123456789 12345 070409 1011 AB S1 7", 0, true, 12345678, 1234, 7, "S1"},  // cut, never shifted
      {"1 1 070409 1011 AB S1", 4, false, 1, 1, 0, "S1"},  // a word missing
      {"1 x 070409 1011 AB S1 7", 4, false, 1, 0, 7, "S1"},  // not a number
      {"", 4, false, 0, 0, 0, ""},
  };
  for (const auto &c : cases) {
    const SignatureReply r = ScanSignatureReply(c.reply, c.z_digits);
    EXPECT_EQ(r.complete, c.complete) << c.reply;
    EXPECT_EQ(r.total_count, c.total) << c.reply;
    EXPECT_EQ(r.daily_count, c.daily) << c.reply;
    EXPECT_EQ(r.z_number, c.z) << c.reply;
    EXPECT_EQ(r.serial, c.serial) << c.reply;
  }
}

// A word cut short would name a file and make a line the device never sent: long words are kept
// whole up to their bound, and a reply with a longer one is not complete.
TEST(CloseReply, LongWordsAreKeptWholeOrTheReplyIsIncomplete) {
  for (const std::size_t length : {kMaxWord + 1, kMaxWholeWord}) {
    const SignatureReply r = ScanSignatureReply("1 2 070409 1011 " + std::string(length, 'F') + " S1 3", 4);
    EXPECT_TRUE(r.complete) << length;
    EXPECT_EQ(r.signature, std::string(length, 'F'));
    EXPECT_EQ(r.serial, "S1");
  }
  EXPECT_FALSE(ScanSignatureReply("1 2 070409 1011 " + std::string(kMaxWholeWord + 1, 'F') + " S1 3", 4).complete);
}

// Records that name files are read with their words whole or not at all; other replies keep
// ScanWords' cut.
TEST(WholeWords, AreReadUpToTheirBoundAndRefusedBeyondIt) {
  const std::string w5(5, 'W'), w6(6, 'W');
  const struct {
    std::string reply;
    std::size_t count;
    bool whole;
    std::vector<std::string> words;
  } cases[] = {
      {"a " + w5 + " c", 3, true, {"a", w5, "c"}},
      {"a " + w6 + " c", 3, false, {}},
      {"a b " + w6, 2, true, {"a", "b"}},  // words past count are not looked at
      {"  a\tb  ", 5, true, {"a", "b"}},
      {"", 3, true, {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(ScanWholeWords(c.reply, c.count, 5, &words), c.whole) << c.reply;
    if (c.whole) {
      EXPECT_EQ(words, c.words) << c.reply;
    }
  }
}

TEST(ArchiveDates, TurnDdmmyyIntoYymmddAndRefuseOtherLengths) {
  EXPECT_EQ(ArchiveDate("070409"), "090407");
  for (const char *word : {"", "0704", "07040", "0704091", "07/04/2009"}) EXPECT_EQ(ArchiveDate(word), "") << word;
}

TEST(SignatureLines, PadTheCountsAndJoinDateAndTime) {
  const SignatureReply r = ScanSignatureReply("42 5 070409 101112 0123456789ABCDEF0123456789ABCDEF01234567 KRV1 13", 4);
  EXPECT_EQ(SignatureLine(r), "0123456789ABCDEF0123456789ABCDEF01234567 0005 00000042 0904071011 KRV1");
  EXPECT_EQ(DocumentFileName(r), "KRV109040700130005_a.txt");
  EXPECT_EQ(SignatureFileName(r), "KRV109040700130005_b.txt");
  EXPECT_EQ(DocumentFileName(ScanSignatureReply("1 5 070409 1011 AB S 12345", 0)), "S090407123450005_a.txt");
}

TEST(ArchiveFolders, EndInTheSeparatorWhateverTheCallerGave) {
  EXPECT_EQ(ZFolderPath("/var/fiscal/", 13), "/var/fiscal/Z0013/");
  EXPECT_EQ(ZFolderPath("/var/fiscal", 13), "/var/fiscal/Z0013/");
  EXPECT_EQ(ZFolderPath("", 3), "Z0003/");
  EXPECT_EQ(ZFolderPath("r/", 12345), "r/Z12345/");
  EXPECT_EQ(WithFolderSeparator(""), "");
  EXPECT_EQ(WithFolderSeparator("a/b"), "a/b/");
  EXPECT_EQ(WithFolderSeparator("a/b/"), "a/b/");
  EXPECT_EQ(ZFilePath("f/", "S1", "090407", "1011", 3), "f/S109040710110003_c.txt");
  EXPECT_EQ(ReportTextFilePath("f/", "R1"), "f/R1_a.txt");
  EXPECT_EQ(ReportSignatureFilePath("f/", "R1"), "f/R1_b.txt");
}

TEST(DeviceTextsInNames, OnlyPlainTextsPass) {
  struct Case {
    std::string text;
    bool plain;
  } cases[] = {
      {"KRV0000001", true}, {"ΑΒΓ-1_2.x", true}, {"", false},       {"..", false},
      {"a..b", false},      {"../x", false},     {"a/b", false},    {"a\\b", false},
      {"C:x", false},       {"a\tb", false},     {"a\x7f", false},  {std::string("a\0b", 3), false},
      {"\x1b[2J", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsPlainNamePart(c.text), c.plain) << c.text;
}

// Names that Windows refuses, and the wildcards of its file search: an existing Z file found by
// "KRV*" would stop a Z file from being written.
TEST(DeviceTextsInNames, WindowsForbiddenCharactersDoNotPass) {
  for (const char c : std::string("*?<>|\"")) {
    for (const std::string &text : {std::string(1, c), "KRV" + std::string(1, c), std::string(1, c) + "0907"})
      EXPECT_FALSE(IsPlainNamePart(text)) << text;
  }
  // The rest of printable ASCII stays usable.
  for (const char c : std::string("-_.,;'+=()[]{}!@#$%^&~` "))
    EXPECT_TRUE(IsPlainNamePart("KRV" + std::string(1, c) + "1")) << c;
}

TEST(RecoveryHeaders, AreTheGreekTitleInCodePage737) {
  const std::string expected = platform::Utf8ToCp737("***ΕΠΑΝΑΔΗΜΙΟΥΡΓΙΑ ΑΡΧΕΙΟΥ ΜΕΤΑ ΑΠΟ ΕΠΑΝΑΤΡΟΦΟΔΟΤΗΣΗ***");
  EXPECT_EQ(RecoveryHeader().size(), 55u);
  EXPECT_EQ(std::string(RecoveryHeader()), expected);
}

// Every Greek letter that exists in both code pages: the table takes the code page 737 byte
// to the Windows-1253 byte of the same letter; nothing else is changed.
TEST(GreekConversionTables, MapEachCodePage737LetterToItsWindows1253Byte) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) changed += Cp737ToCp1253Table[static_cast<std::size_t>(b)] != b;
  EXPECT_EQ(changed, 17 + 7 + 17 + 1 + 1 + 5 + 19);
  int letters = 0;
  for (char32_t c = 0x0386; c <= 0x03CE; ++c) {
    std::string utf8;
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
    const std::string cp737 = platform::Utf8ToCp737(utf8);
    const std::string cp1253 = platform::Utf8ToCp1253(utf8);
    if (cp737.size() != 1 || cp737 == "?" || cp1253.size() != 1 || cp1253 == "?") continue;
    ++letters;
    EXPECT_EQ(Cp737ToCp1253Table[static_cast<uint8_t>(cp737[0])], static_cast<uint8_t>(cp1253[0]))
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_GE(letters, 60);
}

TEST(GreekConversionTables, ConvertOnlyTheMarkedBytes) {
  int marked = 0;
  for (uint8_t flag : ConvertFlagTable) marked += flag;
  EXPECT_EQ(marked, 9 + 1 + 12 + 5 + 1 + 32 + 1 + 1 + 1);
  EXPECT_EQ(GreekConversion(0x81), 0xC2);  // capital beta
  EXPECT_EQ(GreekConversion(0x80), 0x80);  // alpha is not marked
  EXPECT_EQ(GreekConversion(0xAD), 0xF6);
  EXPECT_EQ(GreekConversion(0xA0), 0xE9);
  EXPECT_EQ(GreekConversion(0xE0), 0xE0);  // marked nowhere
  EXPECT_EQ(GreekConversion(0x0A), 0x0A);  // control bytes stay what they are
  EXPECT_EQ(GreekConversion("\x80\x81x", true), "\x80\xC2x");
  EXPECT_EQ(GreekConversion("\x80\x81x", false), "\x80\x81x");
}

TEST(BlockCommands, GoPlainUntilATextNeedsBase64AndEncodedForEverAfter) {
  struct Step {
    std::string text;
    std::string command;
  } steps[] = {
      {"", "@//"},
      {"A/B", "@/A/B/"},  // nothing is escaped
      {"X\r\n", "&/WA0K/"},
      {"AB", "&/QUI=/"},
      {"A", "&/QQ==/"},
      {"", "&//"},
  };
  bool latch = false;
  for (const auto &s : steps) EXPECT_EQ(BlockCommand(s.text, latch), s.command) << s.text;
  EXPECT_TRUE(latch);
  bool greek = false;
  EXPECT_EQ(BlockCommand("\xC1", greek), "&/wQ==/");
  bool del = false;
  EXPECT_EQ(BlockCommand("\x7F", del), "@/\x7F/");  // DEL is neither below 0x20 nor from 0x80 up
}

}  // namespace
}  // namespace korvane::signing
