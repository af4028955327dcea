// The code page conversions used at the edges that face a person or a report file.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace korvane::platform {
namespace {

TEST(CodePageTest, GreekRoundTripsThroughWindows1253) {
  const struct {
    std::string utf8, cp1253;
  } cases[] = {
      {"Λάθος", "\xCB\xDC\xE8\xEF\xF2"},
      {"Ώρα ΐ", "\xBF\xF1\xE1 \xC0"},
      {"ABC / 123", "ABC / 123"},
      {"€", "\x80"},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Utf8ToCp1253(c.utf8), c.cp1253) << c.utf8;
    EXPECT_EQ(Cp1253ToUtf8(c.cp1253), c.utf8) << c.utf8;
  }
}

TEST(CodePageTest, UnmappableInputCostsOneReplacementEach) {
  // 0xAA, 0xD2 and 0xFF have no character in Windows-1253.
  EXPECT_EQ(Cp1253ToUtf8("A\xAA" "B\xD2\xFF" "C"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\xEF\xBF\xBD" "C");
  EXPECT_EQ(Utf8ToCp1253("Aж€日B"), "A?\x80?B");
  EXPECT_EQ(Utf8ToCp737("Aж日B"), "A??B");
  // Broken UTF-8 (a lone continuation byte, a cut sequence) does not stop the conversion.
  EXPECT_EQ(Utf8ToCp1253("A\x80" "B\xCE"), "A?B?");
}

TEST(CodePageTest, ReportFilesGetCodePage737) {
  EXPECT_EQ(Utf8ToCp737("ΑΩαως άέ"), "\x80\x97\x98\xE0\xAA \xE1\xE2");
}

TEST(CodePageTest, LongTextsAreConvertedWhole) {
  std::string utf8, cp1253;
  for (int i = 0; i < 2000; ++i) utf8 += "αβ", cp1253 += "\xE1\xE2";
  EXPECT_EQ(Utf8ToCp1253(utf8), cp1253);
  EXPECT_EQ(Cp1253ToUtf8(cp1253), utf8);
}

}  // namespace
}  // namespace korvane::platform
