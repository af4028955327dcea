// What the exports make of the device's replies.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "fixtures/library_fixture.h"
#include "out_string.h"
#include "text_readers.h"

namespace korvane::testing {
namespace {

class ReplyTest : public LibraryTest {
 protected:
  void Serve(int status, std::string fields) {
    peer().Run([reply = Reply(status, fields)](PtyPeer &p) { p.ServeExchange(reply); });
  }
};

TEST_F(ReplyTest, DeviceIdIsTheFirstWordOfTheReply) {
  const struct {
    std::string fields, id;
  } cases[] = {
      {"ABC12345/", "ABC12345"},
      {"ID1/X/Y/", "ID1"},
      {"  SP  /", "SP"},
      {"\xC1\xC2\xC3/", "\xC1\xC2\xC3"},  // Greek bytes pass as they are
      {"", ""},
      // The reply keeps room for 99 characters, however much the device sends.
      {std::string(250, 'A') + "/", std::string(99, 'A')},
  };
  for (const auto &c : cases) {
    OutString id;
    Serve(0, c.fields);
    EXPECT_EQ(GetDeviceID(kPort, id.out()), 0);
    peer().Join();
    EXPECT_EQ(id.str(), c.id) << c.fields;
  }
}

TEST_F(ReplyTest, IdAndClockAreWrittenEvenWhenTheCallFails) {
  OutString id, date, time;
  Serve(6, "");
  EXPECT_EQ(GetDeviceID(kPort, id.out()), 6);
  peer().Join();
  EXPECT_EQ(id.str(), "");
  Serve(12, "");
  EXPECT_EQ(GetRTC(kPort, date.out(), time.out()), 12);
  peer().Join();
  EXPECT_EQ(date.str(), "");
  EXPECT_EQ(time.str(), "");
}

TEST_F(ReplyTest, ClockIsPassedBackAsTheDeviceSentIt) {
  OutString date, time;
  Serve(0, "251203/143005/");
  EXPECT_EQ(GetRTC(kPort, date.out(), time.out()), 0);
  EXPECT_EQ(date.str(), "251203");
  EXPECT_EQ(time.str(), "143005");
}

TEST_F(ReplyTest, DeviceInfoTakesThreeWordsOfATenCharacterReply) {
  const struct {
    std::string fields, first, second, third;
  } cases[] = {
      {"MAKER/MODEL/V1.02/", "MAKER", "MODEL", "V1.02"},
      {"AB/CD/EFG/", "unchanged", "unchanged", "unchanged"},  // 9 characters
      {"AB/CD/EFGH/", "AB", "CD", "EFGH"},                    // 10
      {"MANUFACTURER/", "MANUFACTURER", "", ""},
  };
  for (const auto &c : cases) {
    OutString first, second, third;
    Serve(0, c.fields);
    EXPECT_EQ(GetDeviceInfo(kPort, first.out(), second.out(), third.out()), 0);
    peer().Join();
    EXPECT_EQ(first.str(), c.first) << c.fields;
    EXPECT_EQ(second.str(), c.second) << c.fields;
    EXPECT_EQ(third.str(), c.third) << c.fields;
  }
}

TEST_F(ReplyTest, LastZReadsFourNumbersOnlyOnSuccess) {
  constexpr int32_t u = -9;  // untouched
  const struct {
    int status;
    std::string fields;
    int32_t expected[4];
  } cases[] = {
      {0, "12/345/6/78/", {12, 345, 6, 78}},
      {0, "-3/+4/0/2147483647/", {-3, 4, 0, INT32_MAX}},
      {0, "-2147483648/1/", {INT32_MIN, 1, u, u}},
      {0, "5/x/7/8/", {5, u, u, u}},              // stops at the first word that is no number
      {0, "99999999999/1/2/3/", {u, u, u, u}},    // out of range: nothing read
      {0, "", {u, u, u, u}},
      {6, "1/2/3/4/", {u, u, u, u}},              // a device error leaves them alone
  };
  for (const auto &c : cases) {
    int32_t n[4] = {u, u, u, u};
    Serve(c.status, c.fields);
    EXPECT_EQ(LastZ(kPort, &n[0], &n[1], &n[2], &n[3]), c.status);
    peer().Join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(n[i], c.expected[i]) << c.fields << " number " << i;
  }
}

TEST_F(ReplyTest, SummaryAndRecordsAreHandedBackVerbatim) {
  const std::string summary = "0/3/100/0/3/0/0/20/0/0/0/1/20/0/1/0/42/1800/0/42/";
  OutString out;
  Serve(0, summary);
  EXPECT_EQ(RFM(kPort, out.out()), 0);
  peer().Join();
  EXPECT_EQ(out.str(), summary.substr(0, summary.size() - 1));  // the serial link drops the closing "/"

  const std::string record = "0/050104/090703/7/2/1/ \xCA\xC1\xD6\xC5 /2/LINE 2 /";
  Serve(0, record);
  EXPECT_EQ(RFMREC(kPort, 0, 7, out.out()), 0);
  peer().Join();
  EXPECT_EQ(out.str(), record.substr(0, record.size() - 1));

  Serve(13, "");
  EXPECT_EQ(RFMREC(kPort, 3, 9999, out.out()), 13);
  peer().Join();
  EXPECT_EQ(out.str(), "");
}

// What a failed exchange leaves behind is no reading: a refusal's fields, or the fields of a
// busy answer before the line went quiet, never reach an out-string. A port that does not
// open leaves the caller's strings as they were.
TEST_F(ReplyTest, FailedReadsEmptyEveryOutStringAndAPortThatDoesNotOpenLeavesThem) {
  KorvaneSetPortPath(7, "/nonexistent/tty");
  const std::string fields = "JUNK/MORE DATA/WORDS/";
  const struct {
    const char *name;
    int16_t port;
    std::function<void(PtyPeer &)> device;  // empty: nothing happens on the line
    uint16_t code;
    std::string texts;  // what every out-string holds afterwards
  } failures[] = {
      {"refused with fields", kPort, [&](PtyPeer &p) { p.ServeExchange(Reply(6, fields)); }, 6, ""},
      {"busy, then silent", kPort,
       [&](PtyPeer &p) {
         p.ServeExchange(Reply(result::kBusy, fields));
         while (p.ReadByte(1000) >= 0) {  // the enquiries of the next pass go unanswered
         }
       },
       result::kEnquiryNotAcknowledged, ""},
      {"port does not open", 7, nullptr, result::kPortOpenFailed, "unchanged"},
  };
  for (const TextReader &reader : kTextReaders) {
    for (const auto &failure : failures) {
      OutString texts[3];
      BSTR *const out[] = {texts[0].out(), texts[1].out(), texts[2].out()};
      if (failure.device) peer().Run(failure.device);
      EXPECT_EQ(reader.call(failure.port, out), failure.code) << reader.name << ", " << failure.name;
      peer().Join();
      for (int i = 0; i < reader.texts; ++i)
        EXPECT_EQ(texts[i].str(), failure.texts) << reader.name << ", " << failure.name << ", text " << i;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
