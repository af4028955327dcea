/*
 * Checks the library's wire encodings against fixed bytes and hand-worked values, with no link or
 * device involved. The encodings covered are the framed serial message with its two-digit
 * checksum, the body check that splits that checksum off, three hexadecimal status fields, the
 * SDNP datagram with its header and data checksums, and base64. Each damage case changes one thing
 * and expects the matching specific error.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/sdnp_datagram.h"
#include "protocol/status_fields.h"
#include "protocol/base64.h"

namespace korvane::protocol {
namespace {

// The bytes summed are 0x3F + 0x2F = 110, and 110 % 100 = 10 goes out as the digits 0x31 0x30
// between 0x02 and 0x03.
TEST(FrameChecksum, StatusQueryGoesOutAsTheKnownSixBytes) {
  EXPECT_EQ(BuildFrame("?/"), std::string("\x02\x3F\x2F\x31\x30\x03"));
}

// In the third case, 3 * 255 = 765 keeps 253 in a byte, which gives 53. The empty text sums to 0.
TEST(FrameChecksum, SumWrapsInOneByteBeforeTakingItModulo100) {
  struct Case {
    std::string text;
    uint8_t expected;
  } cases[] = {
      {"", 0},
      {"00/00/00/", 73},  // 6 * 48 + 3 * 47 = 429, kept in a byte 173
      {std::string(3, '\xFF'), static_cast<uint8_t>((3 * 255 % 256) % 100)},
      {std::string(2, '\x80'), 0},  // 256 wraps to 0
  };
  for (const auto &c : cases) EXPECT_EQ(FrameChecksum(c.text), c.expected) << c.text.size();
  EXPECT_EQ(FrameChecksumDigits("?/"), "10");
  EXPECT_EQ(FrameChecksumDigits(std::string(1, '\x05')), "05");
}

TEST(FrameChecksum, BodyCheckRejectsShortWrongAndNonDigitChecksums) {
  std::string_view text;
  // The last two bytes are the checksum, and text receives the rest, "?/".
  EXPECT_EQ(CheckFrameBody("?/10", &text), FrameCheck::kOk);
  EXPECT_EQ(text, "?/");
  EXPECT_EQ(CheckFrameBody("?/11", &text), FrameCheck::kBadChecksum);
  EXPECT_EQ(CheckFrameBody("1", &text), FrameCheck::kTooShort);
  // With 11 as the third argument, the same four bytes count as too short, while 3 lets them pass
  // below.
  EXPECT_EQ(CheckFrameBody("?/10", &text, 11), FrameCheck::kTooShort);
  // "0:" reads as 0 * 10 + 10, the checksum of "?/": the device refuses the characters, the
  // host goes by their value alone.
  EXPECT_EQ(CheckFrameBody("?/0:", &text), FrameCheck::kBadDigits);
  EXPECT_EQ(CheckFrameBody("?/0:", &text, 3, ChecksumDigits::kValueOnly), FrameCheck::kOk);
  EXPECT_EQ(text, "?/");
}

TEST(StatusFields, ReadThreeHexadecimalFieldsOrNothing) {
  int fields[3] = {};
  ASSERT_TRUE(ParseStatusFields("0E/a8/FF/", fields));
  EXPECT_EQ(fields[0], 14);
  EXPECT_EQ(fields[1], 0xA8);
  EXPECT_EQ(fields[2], 255);
  for (const char *bad : {"00/00/0", "0G/00/00/", "00/00/ 0/"}) EXPECT_FALSE(ParseStatusFields(bad, fields)) << bad;
}

TEST(SdnpFrame, RoundTripsAndRejectsEachDamage) {
  const std::string frame = sdnp::BuildFrame(sdnp::kHostId, 0x1234, sdnp::kReq, 0, "?/");
  // Two data bytes make a 14-byte frame, so the data sits behind 12 bytes and starts at offset 12,
  // the index damaged below.
  ASSERT_EQ(frame.size(), 14u);
  EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x8F);  // little-endian id
  EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0xE1);
  sdnp::Frame decoded;
  ASSERT_EQ(sdnp::DecodeFrame(frame, sdnp::kHostId, &decoded), sdnp::DecodeError::kNone);
  EXPECT_EQ(decoded.fsn, 0x1234);
  EXPECT_EQ(decoded.data, "?/");
  EXPECT_TRUE(sdnp::DataChecksumOk(decoded));
  EXPECT_EQ(sdnp::Checksum(""), 0xAA55);

  std::string bad_header = frame;
  bad_header[4] ^= 1;
  EXPECT_EQ(sdnp::DecodeFrame(bad_header, sdnp::kHostId, nullptr), sdnp::DecodeError::kHeaderChecksum);
  EXPECT_EQ(sdnp::DecodeFrame(frame + "x", sdnp::kHostId, nullptr), sdnp::DecodeError::kLength);
  EXPECT_EQ(sdnp::DecodeFrame(frame.substr(0, 11), sdnp::kHostId, nullptr), sdnp::DecodeError::kTooSmall);
  EXPECT_EQ(sdnp::DecodeFrame(std::string(513, 'x'), sdnp::kHostId, nullptr), sdnp::DecodeError::kTooLarge);
  EXPECT_EQ(sdnp::DecodeFrame(frame, sdnp::kDeviceId, nullptr), sdnp::DecodeError::kId);
  std::string bad_data = frame;
  bad_data[12] = '!';
  // DecodeFrame still accepts a changed data byte; only DataChecksumOk reports it.
  ASSERT_EQ(sdnp::DecodeFrame(bad_data, sdnp::kHostId, &decoded), sdnp::DecodeError::kNone);
  EXPECT_FALSE(sdnp::DataChecksumOk(decoded));
}

TEST(Base64, EncodesAndDecodesWithPadding) {
  struct Case {
    const char *plain;
    const char *encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"text\r\n", "dGV4dA0K"}};
  for (const auto &c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), std::string(c.plain));
  }
  // These are refused: a length not a multiple of four, three pad characters, data after padding,
  // a character outside the alphabet and a leading pad.
  for (const char *bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace korvane::protocol
