// The texts of result codes through the public calls: every code has one, on both links and in
// both languages, and the header's names agree with the codes the library returns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvane.h"
#include "link/result_codes.h"

namespace korvane {
namespace {

// Each public header constant must equal the code the library returns, so a renumbering on either
// side stops the build. KORVANE_SIGNED_NOT_FILED pairs with kArchiveWriteFailed although the names
// differ.
static_assert(KORVANE_NET_SOCKET_FAILURE == result::kSdnpSocketFailure);
static_assert(KORVANE_NET_NO_ANSWER == result::kSdnpNoAnswer);
static_assert(KORVANE_DEVICE_BUSY == result::kBusy);
static_assert(KORVANE_STATUS_FLAG == result::kStatusFlag);
static_assert(KORVANE_ENQUIRY_REFUSED == result::kEnquiryRefused);
static_assert(KORVANE_NO_ACCEPTABLE_REPLY == result::kNoAcceptableReply);
static_assert(KORVANE_NO_REPLY_START == result::kNoReplyStart);
static_assert(KORVANE_COMMAND_NOT_ACKNOWLEDGED == result::kCommandNotAcknowledged);
static_assert(KORVANE_ENQUIRY_NOT_ACKNOWLEDGED == result::kEnquiryNotAcknowledged);
static_assert(KORVANE_PORT_OPEN_FAILED == result::kPortOpenFailed);
static_assert(KORVANE_BAD_ARGUMENT == result::kBadArgument);
static_assert(KORVANE_COMMAND_TOO_LONG == result::kCommandTooLong);
static_assert(KORVANE_UNSAFE_DEVICE_TEXT == result::kUnsafeDeviceText);
static_assert(KORVANE_FILE_HOLDS_ZERO_BYTE == result::kFileHoldsZeroByte);
static_assert(KORVANE_SIGNED_NOT_FILED == result::kArchiveWriteFailed);
static_assert(KORVANE_ARCHIVE_UNAVAILABLE == result::kArchiveUnavailable);
static_assert(KORVANE_FILE_UNREADABLE == result::kFileUnreadable);
static_assert(KORVANE_REPORT_UNFINISHED == result::kReportUnfinished);
static_assert(KORVANE_NO_OPEN_DOCUMENT == result::kNoOpenDocument);
static_assert(KORVANE_NO_LINK_OPEN == result::kNoLinkOpen);

// Asks with 512 bytes and checks that the answer was not cut. The returned length, which is the
// full length, must be below the buffer size and match what strlen finds.
std::string Text(uint16_t code, int16_t link, int16_t language) {
  char buffer[512];
  const uint32_t length = KorvaneResultText(code, link, language, buffer, sizeof buffer);
  EXPECT_LT(length, sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), length);
  return buffer;
}

// The first call, with no buffer, only measures. The second passes size + 1 so the terminator fits
// in the byte std::string keeps after its characters.
std::string Action(uint16_t code, int16_t link, int16_t language) {
  std::string text(KorvaneResultAction(code, link, language, nullptr, 0), '\0');
  KorvaneResultAction(code, link, language, text.data(), static_cast<uint32_t>(text.size() + 1));
  return text;
}

// Accepts only one-, two- and three-byte sequences: a lead below 0x80, 110xxxxx or 1110xxxx, with
// each continuation 10xxxxxx. Greek 'Τ' is 0xCE 0xA4, and 0xCE >> 5 is 6, so it takes two bytes.
// Four-byte leads and stray continuation bytes fail.
bool ValidUtf8(const std::string &text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(ResultText, EveryCodeHasAOneLineTextOnBothLinksInBothLanguages) {
  // The counter is 32-bit so that <= 0xFFFF can end, since a uint16_t would wrap to 0. The 65536
  // codes on two links in two languages make 262144 texts, and each must be non-empty, one line
  // and without a trailing blank.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    for (int16_t link : {KORVANE_LINK_SERIAL, KORVANE_LINK_NETWORK}) {
      for (int16_t language : {KORVANE_ENGLISH, KORVANE_GREEK}) {
        const std::string text = Text(static_cast<uint16_t>(code), link, language);
        ASSERT_FALSE(text.empty()) << code;
        ASSERT_EQ(text.find('\n'), std::string::npos) << code;
        ASSERT_NE(text.back(), ' ') << code;
        ASSERT_TRUE(ValidUtf8(text)) << code;
        ASSERT_TRUE(ValidUtf8(Action(static_cast<uint16_t>(code), link, language))) << code;
      }
    }
  }
}

TEST(ResultText, TextsOfTheDeviceTheLinksAndTheLibrary) {
  struct Case {
    uint16_t code;
    int16_t link, language;
    const char *text, *action;
  };
  // A null text or action skips that check, while an empty action is checked as empty. Codes 1 and
  // 2 mean different things on the two links. Language 7 is expected to give the Greek text. Codes
  // 77 and 4242 get generated texts naming the number.
  const Case cases[] = {
      {0, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "No errors - success", ""},
      {7, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "Printing type bad", "Correct the specified printing style"},
      {25, KORVANE_LINK_NETWORK, KORVANE_GREEK, "Τέλος χαρτιού", "Αντικαταστήστε το χαρτί και ξαναπροπαθήστε"},
      // The device's 1 and 2 on the serial line, the link's own failures over the network.
      {1, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "Wrong number of fields", "Check the command's field count"},
      {1, KORVANE_LINK_NETWORK, KORVANE_ENGLISH, "network link: socket failure", nullptr},
      {2, KORVANE_LINK_SERIAL, KORVANE_GREEK, "Πεδίο μεγάλο", nullptr},
      {2, KORVANE_LINK_NETWORK, KORVANE_ENGLISH, "network link: the device did not answer",
       "Check the address and the device's network link"},
      {2, KORVANE_LINK_NETWORK, 7, "σύνδεση δικτύου: η συσκευή δεν απάντησε", nullptr},
      {20, KORVANE_LINK_SERIAL, KORVANE_GREEK, "Ειδοποίηση κλεισίματος Z", nullptr},  // the table's end blank dropped
      {38, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "status flag raised (not an error)", ""},
      {104, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "no acceptable reply from the device after 6 tries", nullptr},
      {257, KORVANE_LINK_NETWORK, KORVANE_ENGLISH, "the device sent no reply within 2 seconds", nullptr},
      {258, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "the device did not acknowledge the command", nullptr},
      {259, KORVANE_LINK_SERIAL, KORVANE_GREEK, "η συσκευή δεν απαντά στη γραμμή", nullptr},
      {999, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "the serial port could not be opened", nullptr},
      {1005, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, nullptr,
       "Do not sign or close again: keep the signature line with the document and check the disk"},
      {1010, KORVANE_LINK_NETWORK, KORVANE_ENGLISH, "refused before sending: no link is open",
       "Open the link first, or pass a port"},
      {65535, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "the open day's folder is missing or holds no documents", nullptr},
      {77, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "device code 77, which has no text", ""},
      {4242, KORVANE_LINK_SERIAL, KORVANE_ENGLISH, "code 4242 is not one this library returns", ""},
  };
  for (const Case &c : cases) {
    if (c.text) {
      EXPECT_EQ(Text(c.code, c.link, c.language), c.text) << c.code;
    }
    if (c.action) {
      EXPECT_EQ(Action(c.code, c.link, c.language), c.action) << c.code;
    }
  }
  // Every code the library adds has a text in Greek of its own, not the English one.
  for (uint16_t code = 1001; code <= 1010; ++code)
    EXPECT_NE(Text(code, KORVANE_LINK_SERIAL, KORVANE_GREEK), Text(code, KORVANE_LINK_SERIAL, KORVANE_ENGLISH));
}

// Unlike texts, actions may hold line breaks; this one keeps five '\n' and no trailing one.
TEST(ResultText, ActionsKeepTheirLinesWithoutTheBoxsLineEnds) {
  const std::string action = Action(18, KORVANE_LINK_SERIAL, KORVANE_ENGLISH);
  EXPECT_EQ(action,
            "Means that the passed data to be signed\nare of incorrect format. The expected\nformat is in HEX "
            "(hexadecimal) pairs,\nso expected field must have an even\nsize and its contents must be in range\n"
            "'0'-'9' or 'A'-'F' inclusive.");
}

TEST(ResultText, ACutTextEndsOnACharacterBoundaryAndTheFullLengthIsTold) {
  const std::string whole = Text(25, KORVANE_LINK_SERIAL, KORVANE_GREEK);  // two bytes a letter
  // Called as nullptr, 0, it only reports the full length of the text.
  EXPECT_EQ(KorvaneResultText(25, KORVANE_LINK_SERIAL, KORVANE_GREEK, nullptr, 0), whole.size());
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  // Five bytes of room: two letters fit, the third would be cut in half.
  EXPECT_EQ(KorvaneResultText(25, KORVANE_LINK_SERIAL, KORVANE_GREEK, buffer, sizeof buffer), whole.size());
  EXPECT_EQ(std::string(buffer), whole.substr(0, 4));
  // A one-byte buffer has room for the terminator alone, so no letter is written.
  char one[1] = {'x'};
  KorvaneResultText(25, KORVANE_LINK_SERIAL, KORVANE_GREEK, one, 1);
  EXPECT_EQ(one[0], '\0');
}

// The version text is the three header numbers joined by dots.
TEST(Version, TheLibraryTellsTheHeadersVersion) {
  EXPECT_EQ(std::string(KorvaneVersion()), std::to_string(KORVANE_VERSION_MAJOR) + "." +
                                               std::to_string(KORVANE_VERSION_MINOR) + "." +
                                               std::to_string(KORVANE_VERSION_PATCH));
}

}  // namespace
}  // namespace korvane
