// The status text table as bytes, and the message boxes AutoDisplayStatus shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/status_text_table.h"
#include "korvane.h"
#include "platform/codepage.h"
#include "testing/library_reset.h"

namespace korvane::testing {
namespace {

using commands::StatusTextSource;
using commands::StatusTextTable;

// One message box as the handler received it.
struct Box {
  std::string text, caption;
  unsigned flags;
};
// A global, because the handler is a plain function pointer with no context to carry a list.
std::vector<Box> g_boxes;

int CaptureBox(const char *text, const char *caption, unsigned flags) {
  g_boxes.push_back({text, caption, flags});
  return 1;
}

class StatusTextTest : public ::testing::Test {
 protected:
  // The reset comes first and the handler is installed after it, so each test starts from a fresh
  // library with this handler in place.
  void SetUp() override {
    ResetLibraryState();
    g_boxes.clear();
    KorvaneSetMessageBoxHandler(&CaptureBox);
  }
  // Resetting again keeps this file's handler from staying installed into later tests.
  void TearDown() override { ResetLibraryState(); }
};

// Every text of the table is the Windows-1253 form of its source: the
// compile-time conversion agrees with the system's converter on all 140 texts.
TEST_F(StatusTextTest, EveryTextIsTheWindows1253FormOfItsSource) {
  // Each row is checked against its UTF-8 source. The Greek fields must equal the Windows-1253
  // conversion and the English ones must match exactly. The Greek action must also convert back to
  // its source unchanged.
  for (std::size_t code = 0; code < commands::kStatusTextRows; ++code) {
    const auto &bytes = StatusTextTable[code];
    const auto &utf8 = StatusTextSource[code];
    EXPECT_EQ(bytes.greek_message, platform::Utf8ToCp1253(utf8.greek_message)) << code;
    EXPECT_EQ(bytes.greek_action, platform::Utf8ToCp1253(utf8.greek_action)) << code;
    EXPECT_EQ(bytes.english_message, std::string(utf8.english_message)) << code;
    EXPECT_EQ(bytes.english_action, std::string(utf8.english_action)) << code;
    EXPECT_EQ(platform::Cp1253ToUtf8(bytes.greek_action), utf8.greek_action) << code;
  }
}

TEST_F(StatusTextTest, GreekTextsAreSingleBytesOfTheGreekCodePage) {
  // "Λάθος", "Τέλος χαρτιού" and the Greek box words, byte for byte.
  EXPECT_EQ(std::string(StatusTextTable[4].greek_message), "\xCB\xDC\xE8\xEF\xF2 \xF0\xE5\xE4\xDF\xEF\xF5");
  EXPECT_EQ(std::string(StatusTextTable[25].greek_message), "\xD4\xDD\xEB\xEF\xF2 \xF7\xE1\xF1\xF4\xE9\xEF\xFD");
  EXPECT_EQ(std::string(commands::kGreekBoxWords.caption), "\xCB\xDC\xE8\xEF\xF2");
  EXPECT_EQ(std::string(commands::kGreekBoxWords.action_label), "\xCB\xFD\xF3\xE7:");
  // Capital omega with tonos sits apart from the letter run.
  EXPECT_EQ(std::string(StatusTextTable[12].greek_message), "\xCB\xDC\xE8\xEF\xF2 \xC7\xEC\xE5\xF1\xEF\xEC\xE7\xED\xDF\xE1-\xBF\xF1\xE1");
}

// Trailing spaces, doubled spaces such as "Z  δεν" and embedded "\r\n" breaks survive the table
// exactly as written in the source.
TEST_F(StatusTextTest, SpacesAndLineBreaksOfTheTextsAreKept) {
  EXPECT_STREQ(StatusTextTable[15].english_action,
               "No suggested action; the header programming can \r\n not be executed because the \r\nfiscal memory "
               "cannot hold more records");
  EXPECT_EQ(platform::Cp1253ToUtf8(StatusTextTable[20].greek_message), "Ειδοποίηση κλεισίματος Z ");
  EXPECT_EQ(platform::Cp1253ToUtf8(StatusTextTable[21].greek_action),
            "Ο αριθμός του Z  δεν βρέθηκε. \r\nΕπιλέξτε ένα σωστό αριθμό και ξαναπροσπαθήστε.");
  EXPECT_EQ(platform::Cp1253ToUtf8(StatusTextTable[34].greek_message), "Αδύνατη επανατροφοδότηση ");
}

// These codes come back unchanged from AutoDisplayStatus and raise no box, in either language.
TEST_F(StatusTextTest, SuccessStatusFlagAndLinkCodesShowNoBox) {
  for (uint16_t code : {0, 38, 255, 256, 257, 999, 1001, 65535})
    for (int16_t language : {0, 1}) EXPECT_EQ(AutoDisplayStatus(code, language), code) << code;
  EXPECT_TRUE(g_boxes.empty());
}

// The box text is the message, an empty line, the heading and the action, joined by "\r\n". The
// caption is "Error" and the flags are 0.
TEST_F(StatusTextTest, EnglishBoxHasMessageEmptyLineHeadingAndAction) {
  EXPECT_EQ(AutoDisplayStatus(5, 0), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text,
            "Field range or type check failed\r\n\r\nsuggested action:\r\nCheck ranges or types in command");
  EXPECT_EQ(g_boxes[0].caption, "Error");
  EXPECT_EQ(g_boxes[0].flags, 0u);  // OK button, no icon
}

// The Greek box has the same layout with the Greek heading, and its text and caption are all
// Windows-1253 bytes.
TEST_F(StatusTextTest, GreekBoxIsWindows1253Bytes) {
  EXPECT_EQ(AutoDisplayStatus(25, 1), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, platform::Utf8ToCp1253("Τέλος χαρτιού\r\n\r\nΛύση:\r\nΑντικαταστήστε το χαρτί και ξαναπροπαθήστε"));
  EXPECT_EQ(g_boxes[0].caption, "\xCB\xDC\xE8\xEF\xF2");
}

// Languages 2, -1 and 32767 give the same caption and text layout as language 1.
TEST_F(StatusTextTest, EveryNonZeroLanguageIsGreek) {
  for (int16_t language : {1, 2, -1, 32767}) {
    g_boxes.clear();
    AutoDisplayStatus(25, language);
    AutoDisplayStatus(1, 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].caption, g_boxes[1].caption) << language;
    EXPECT_EQ(g_boxes[0].text, std::string(StatusTextTable[25].greek_message) + "\r\n\r\n\xCB\xFD\xF3\xE7:\r\n" +
                                   StatusTextTable[25].greek_action);
  }
}

// Codes run from 1 up to the table's row count; code 0 raises no box, as shown above.
TEST_F(StatusTextTest, EveryCodeOfTheTableShowsItsOwnRow) {
  for (uint16_t code = 1; code < commands::kStatusTextRows; ++code) {
    g_boxes.clear();
    AutoDisplayStatus(code, 0);
    AutoDisplayStatus(code, 1);
    ASSERT_EQ(g_boxes.size(), 2u) << code;
    const auto &row = StatusTextTable[code];
    EXPECT_EQ(g_boxes[0].text, std::string(row.english_message) + "\r\n\r\nsuggested action:\r\n" + row.english_action);
    // `rfind(x, 0) == 0` is a starts-with check.
    EXPECT_EQ(g_boxes[1].text.rfind(row.greek_message, 0), 0u) << code;
    EXPECT_TRUE(g_boxes[1].text.ends_with(row.greek_action)) << code;
  }
}

// Codes 7, 8 and 9 show the same text, in both languages.
TEST_F(StatusTextTest, PrintingTypeCodesShowIdenticalBoxes) {
  for (int16_t language : {0, 1}) {
    g_boxes.clear();
    for (uint16_t code : {7, 8, 9}) AutoDisplayStatus(code, language);
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[0].text, g_boxes[1].text);
    EXPECT_EQ(g_boxes[1].text, g_boxes[2].text);
  }
}

// Code 18's English box is 268 bytes; the test checks its length and its ending, so a cut text
// fails.
TEST_F(StatusTextTest, LongestTextIsShownWhole) {
  AutoDisplayStatus(18, 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text.size(), 268u);
  EXPECT_TRUE(g_boxes[0].text.ends_with("must be in range \r\n'0'-'9' or 'A'-'F' inclusive."));
}

// A code with no row shows "Error code N", or its Greek form for language 1, and still returns 1.
TEST_F(StatusTextTest, CodesWithoutARowShowTheirNumber) {
  const struct {
    uint16_t code;
    int16_t language;
    std::string text;
  } cases[] = {
      {35, 0, "Error code 35"},
      {100, 0, "Error code 100"},
      {104, 0, "Error code 104"},
      {254, 0, "Error code 254"},
      {100, 1, platform::Utf8ToCp1253("Κωδικός λάθους 100")},
  };
  for (const auto &c : cases) {
    g_boxes.clear();
    EXPECT_EQ(AutoDisplayStatus(c.code, c.language), 1);
    ASSERT_EQ(g_boxes.size(), 1u) << c.code;
    EXPECT_EQ(g_boxes[0].text, c.text);
  }
}

}  // namespace
}  // namespace korvane::testing
