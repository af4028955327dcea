// The exact command texts the exports send, the arguments they refuse, and
// which link and line speed they use.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fixtures/library_fixture.h"
#include "link/library_state.h"
#include "link/serial_port_table.h"
#include "out_string.h"

namespace korvane::testing {
namespace {

using CommandTextTest = LibraryTest;

// One export call under test, with a label for failure messages; `command` is the exact text the
// device must receive, and it stays empty in the refusal cases, where nothing is sent.
struct CommandCase {
  const char *name;
  std::function<uint16_t()> call;
  std::string command = {};
};

// Each case gets its own device exchange answered with status 0; the export must return 0, and the
// last command the peer recorded must match byte for byte.
void ExpectCommands(PtyPeer &peer, const std::vector<CommandCase> &cases) {
  for (const auto &c : cases) {
    // The peer is started before the call, so the device side is already waiting when the export
    // sends its command.
    peer.Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
    EXPECT_EQ(c.call(), 0) << c.name;
    // Join before reading `commands()`, so the peer's record of the exchange is complete.
    peer.Join();
    // ASSERT rather than EXPECT: `back()` on an empty vector must not be reached.
    ASSERT_FALSE(peer.commands().empty()) << c.name;
    EXPECT_EQ(peer.commands().back(), c.command) << c.name;
  }
}

// SetRTC turns "dd/mm/yyyy" and "hh:mm:ss" into six digits each, e.g. "05/01/2004" becomes
// "050104" and "09:07:03" becomes "090703". LCDMessage and SendSingleTXT keep only the first 16
// characters, and LCDMessage writes its line number as given, even -1.
TEST_F(CommandTextTest, IdentityAndClockCommands) {
  OutString a, b, c;
  int32_t n[4] = {};
  // Twenty letters, four more than the 16 that the LCD and raw texts keep.
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  ExpectCommands(peer(), {
      {"id", [&] { return GetDeviceID(kPort, a.out()); }, "a/"},
      {"info", [&] { return GetDeviceInfo(kPort, a.out(), b.out(), c.out()); }, "v/"},
      {"rtc", [&] { return GetRTC(kPort, a.out(), b.out()); }, "t/"},
      {"set rtc", [] { return SetRTC(kPort, "05/01/2004", "09:07:03"); }, "T/050104/090703/"},
      {"set rtc 2", [] { return SetRTC(kPort, "25/12/2003", "14:30:05"); }, "T/251203/143005/"},
      // Only the fixed positions count; the separators and the rest are not read.
      {"set rtc any separators", [] { return SetRTC(kPort, "01-02-1999xx", "23.59.58"); }, "T/010299/235958/"},
      {"last z", [&] { return LastZ(kPort, &n[0], &n[1], &n[2], &n[3]); }, "Z/"},
      {"lcd", [] { return LCDMessage(kPort, "HELLO", 2); }, "7/2/HELLO"},
      {"lcd cut", [&] { return LCDMessage(kPort, twenty.c_str(), 1); }, "7/1/ABCDEFGHIJKLMNOP"},
      {"lcd empty", [] { return LCDMessage(kPort, "", -1); }, "7/-1/"},
      {"raw", [] { return SendSingleTXT(kPort, "?/"); }, "?/"},
      {"raw cut", [&] { return SendSingleTXT(kPort, twenty.c_str()); }, "ABCDEFGHIJKLMNOP"},
  });
}

// Each header line goes out as its number then its text, both followed by '/'. An empty text gives
// "//". Bytes such as "\xC1\xC2" pass through unconverted, and the TAXI variant puts one extra
// leading number, negative values included, before its six lines.
TEST_F(CommandTextTest, HeaderCommands) {
  ExpectCommands(peer(), {
      {"header", [] { return SetHeader(kPort, 1, "L1", 1, "L2", 2, "L3", 1, "L4", 1, "L5", 1, "L6"); },
       "H/1/L1/1/L2/2/L3/1/L4/1/L5/1/L6/"},
      {"header empty line", [] { return SetHeader(kPort, 1, "A", 0, "", 3, "C", 4, "D", 1, "", 2, "\xC1\xC2"); },
       "H/1/A/0//3/C/4/D/1//2/\xC1\xC2/"},
      {"ncr", [] { return SetHeaderNCR(kPort, 1, "L1", 2, "L2", 3, "L3", 4, "L4", 1, "L5"); },
       "H/1/L1/2/L2/3/L3/4/L4/1/L5/"},
      {"taxi", [] { return SetHeaderTAXI(kPort, 3, 1, "L1", 1, "L2", 1, "L3", 1, "L4", 1, "L5", 1, "L6"); },
       "H/3/1/L1/1/L2/1/L3/1/L4/1/L5/1/L6/"},
      {"taxi negative", [] { return SetHeaderTAXI(kPort, -2, 1, "", 1, "", 1, "", 1, "", 1, "", -1, "X"); },
       "H/-2/1//1//1//1//1//-1/X/"},
  });
}

// OrvoSetRecStd writes its text into one slot of a fixed run of empty '/'-separated fields, chosen
// by the selector. Widths seen here: selector 1 keeps 2 characters, 2 keeps 8, and 4 to 6 keep 1.
// Selectors 2 and 3 trim trailing blanks, tabs, CR and LF after cutting, and turn '/' into '\'.
// Selector 7 lands in field 11.
TEST_F(CommandTextTest, VatAndReceiptStandardCommands) {
  // Twelve characters against selector 2's width of eight, so only "12345678" is sent.
  const std::string long12 = "123456789ABC";
  ExpectCommands(peer(), {
      {"vat", [] { return OrvoSetVatRates(kPort, "6.50", "13.00", "23.00", "0.00", "36.00"); },
       "b/6.50/13.00/23.00/0.00/36.00/"},
      {"sel 1 cut", [] { return OrvoSetRecStd(kPort, 1, "ABC"); }, "S/AB////////////"},
      {"sel 2 cut", [&] { return OrvoSetRecStd(kPort, 2, long12.c_str()); }, "S//12345678///////////"},
      {"sel 2 cut then trim", [] { return OrvoSetRecStd(kPort, 2, "AB/D    XYZ"); }, "S//AB\\D///////////"},
      {"sel 3 trim and slash", [] { return OrvoSetRecStd(kPort, 3, "  A/B  "); }, "S///  A\\B//////////"},
      {"sel 3 trailing tabs", [] { return OrvoSetRecStd(kPort, 3, "X/\t\r\n "); }, "S///X\\//////////"},
      {"sel 3 only blanks", [] { return OrvoSetRecStd(kPort, 3, "   "); }, "S/// //////////"},
      {"sel 3 empty", [] { return OrvoSetRecStd(kPort, 3, ""); }, "S/////////////"},
      {"sel 1 keeps slash", [] { return OrvoSetRecStd(kPort, 1, "/ "); }, "S// ////////////"},
      {"sel 4", [] { return OrvoSetRecStd(kPort, 4, "YES"); }, "S////Y/////////"},
      {"sel 5", [] { return OrvoSetRecStd(kPort, 5, "1"); }, "S/////1////////"},
      {"sel 6", [] { return OrvoSetRecStd(kPort, 6, "20"); }, "S//////2///////"},
      {"sel 7 is field 11", [] { return OrvoSetRecStd(kPort, 7, "9"); }, "S///////////9//"},
  });
}

// GetReportXZ and GetReportZ2Z send their numbers as signed decimals. GetReportDate shortens its
// dates as SetRTC does. RFMREC pads its second number to four digits ("7" becomes "0007") and
// writes longer ones whole (12345).
TEST_F(CommandTextTest, ReportAndFiscalMemoryCommands) {
  OutString out;
  ExpectCommands(peer(), {
      {"xz 0 0", [] { return GetReportXZ(kPort, 0, 0); }, "x/0/0/"},
      {"xz 2 0", [] { return GetReportXZ(kPort, 2, 0); }, "x/2/0/"},
      {"xz negative", [] { return GetReportXZ(kPort, -1, 32767); }, "x/-1/32767/"},
      {"date", [] { return GetReportDate(kPort, "01/02/2004", "29/02/2004"); }, "f/010204/290204/"},
      {"z2z", [] { return GetReportZ2Z(kPort, 1, 25); }, "z/1/25/"},
      {"summary", [&] { return RFM(kPort, out.out()); }, "g/"},
      {"record 0 0", [&] { return RFMREC(kPort, 0, 0, out.out()); }, "r/0/0000/"},
      {"record 3 7", [&] { return RFMREC(kPort, 3, 7, out.out()); }, "r/3/0007/"},
      {"record 0 12345", [&] { return RFMREC(kPort, 0, 12345, out.out()); }, "r/0/12345/"},
  });
}

// A text exactly as long as the caller gave it, on the heap: a read past its
// end is an overrun the sanitizer sees.
std::unique_ptr<char[]> Exact(std::string_view text) {
  // Exactly size plus one for the terminator, with no slack, so a reader that expects more
  // characters runs off the allocation.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Every call here must return kBadArgument before anything is opened or sent. This covers null
// pointers, dates or times one character short, and selectors outside 1 to 7.
TEST_F(CommandTextTest, ArgumentsThatCannotBeSentAreRefusedWithoutSending) {
  OutString a, b, c;
  int32_t n = 0;
  // Nine characters where a date needs ten, and seven where a time needs eight; `Exact` makes any
  // read of the missing character an overrun.
  const auto short_date = Exact("05/01/204");
  const auto short_time = Exact("09:07:0");
  const auto date = Exact("05/01/2004");
  const auto time = Exact("09:07:03");
  const std::vector<CommandCase> cases = {
      {"short date", [&] { return SetRTC(kPort, short_date.get(), time.get()); }},
      {"short time", [&] { return SetRTC(kPort, date.get(), short_time.get()); }},
      {"empty date", [&] { return SetRTC(kPort, "", time.get()); }},
      {"null date", [&] { return SetRTC(kPort, nullptr, time.get()); }},
      {"null time", [&] { return SetRTC(kPort, date.get(), nullptr); }},
      {"short report from", [&] { return GetReportDate(kPort, short_date.get(), date.get()); }},
      {"short report to", [&] { return GetReportDate(kPort, date.get(), short_date.get()); }},
      {"null report date", [&] { return GetReportDate(kPort, nullptr, date.get()); }},
      {"selector 0", [] { return OrvoSetRecStd(kPort, 0, "A"); }},
      {"selector 8", [] { return OrvoSetRecStd(kPort, 8, "A"); }},
      {"selector -1", [] { return OrvoSetRecStd(kPort, -1, "A"); }},
      {"selector 11", [] { return OrvoSetRecStd(kPort, 11, "A"); }},
      {"null rec std text", [] { return OrvoSetRecStd(kPort, 2, nullptr); }},
      {"null lcd text", [] { return LCDMessage(kPort, nullptr, 1); }},
      {"null raw text", [] { return SendSingleTXT(kPort, nullptr); }},
      {"null header line", [] { return SetHeader(kPort, 1, "A", 1, "B", 1, nullptr, 1, "D", 1, "E", 1, "F"); }},
      {"null ncr line", [] { return SetHeaderNCR(kPort, 1, "A", 1, "B", 1, "C", 1, "D", 1, nullptr); }},
      {"null taxi line", [] { return SetHeaderTAXI(kPort, 1, 1, nullptr, 1, "", 1, "", 1, "", 1, "", 1, ""); }},
      {"null vat rate", [] { return OrvoSetVatRates(kPort, "1", "2", "3", "4", nullptr); }},
      {"null id", [] { return GetDeviceID(kPort, nullptr); }},
      {"null info", [&] { return GetDeviceInfo(kPort, a.out(), nullptr, c.out()); }},
      {"null rtc", [&] { return GetRTC(kPort, a.out(), nullptr); }},
      {"null last z", [&] { return LastZ(kPort, &n, &n, nullptr, &n); }},
      {"null summary", [] { return RFM(kPort, nullptr); }},
      {"null record", [] { return RFMREC(kPort, 3, 1, nullptr); }},
  };
  // The port is checked after each case, so a refusal that opened the port and left it open is
  // caught at that case.
  for (const auto &c : cases) {
    EXPECT_EQ(c.call(), result::kBadArgument) << c.name;
    EXPECT_FALSE(link::ComPortIsOpen(kPort)) << c.name;
  }
  // Nothing reached the device, and no port became current.
  EXPECT_EQ(peer().received(), "");
  EXPECT_EQ(State().connection.current_port, 0);  // not even opened
}

// Port 7 is mapped to a path that cannot be opened. Each export, RFLM included, must return
// kPortOpenFailed and write nothing.
TEST_F(CommandTextTest, PortThatDoesNotOpenGives999AndSendsNothing) {
  KorvaneSetPortPath(7, "/nonexistent/tty");
  OutString a, b, c;
  int32_t n[4] = {1, 2, 3, 4};
  const std::vector<std::function<uint16_t()>> calls = {
      [&] { return GetDeviceID(7, a.out()); },
      [&] { return GetDeviceInfo(7, a.out(), b.out(), c.out()); },
      [&] { return GetRTC(7, a.out(), b.out()); },
      [] { return SetRTC(7, "05/01/2004", "09:07:03"); },
      [&] { return LastZ(7, &n[0], &n[1], &n[2], &n[3]); },
      [] { return LCDMessage(7, "X", 1); },
      [] { return SendSingleTXT(7, "?/"); },
      [] { return SetHeader(7, 1, "", 1, "", 1, "", 1, "", 1, "", 1, ""); },
      [] { return OrvoSetVatRates(7, "", "", "", "", ""); },
      [] { return OrvoSetRecStd(7, 1, ""); },
      [] { return GetReportXZ(7, 0, 0); },
      [] { return GetReportDate(7, "01/02/2004", "29/02/2004"); },
      [] { return GetReportZ2Z(7, 1, 2); },
      [&] { return RFM(7, a.out()); },
      [&] { return RFMREC(7, 0, 0, a.out()); },
      [] { return RFLM(7, nullptr); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), result::kPortOpenFailed) << i;
  // `a` was passed to several readers; its initial "unchanged" text shows none of them wrote to
  // it.
  EXPECT_EQ(a.str(), "unchanged");
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(peer().received(), "");
}

// After ConnType switches to network mode, these two exports still send over the serial peer, and
// they leave the port closed afterwards.
TEST_F(CommandTextTest, VatRatesAndReceiptStandardTalkSerialEvenInNetworkMode) {
  ConnType(1, "127.0.0.1");
  ExpectCommands(peer(), {
      {"vat", [] { return OrvoSetVatRates(kPort, "1", "2", "3", "4", "5"); }, "b/1/2/3/4/5/"},
      {"rec std", [] { return OrvoSetRecStd(kPort, 5, "N"); }, "S/////N////////"},
  });
  EXPECT_FALSE(link::ComPortIsOpen(kPort));
}

// The exports differ in line speed: RFM and RFMREC open at 9600 baud, GetDeviceID and RFLM at
// 115200. RFLM needs two exchanges: the start, and one polled line of type 3, which ends the
// listing.
TEST_F(CommandTextTest, SummaryAndRecordsOpenTheirPortAt9600Baud) {
  OutString out;
  const struct {
    const char *name;
    std::function<uint16_t()> call;
    int exchanges;
    int baud;
  } cases[] = {
      {"summary", [&] { return RFM(kPort, out.out()); }, 1, 9600},
      {"id", [&] { return GetDeviceID(kPort, out.out()); }, 1, 115200},
      {"record", [&] { return RFMREC(kPort, 1, 2, out.out()); }, 1, 9600},
      {"report lines", [] { return RFLM(kPort, nullptr); }, 2, 115200},
  };
  for (const auto &c : cases) {
    // `n` is copied into the lambda because the lambda runs on the peer's thread.
    peer().Run([n = c.exchanges](PtyPeer &p) {
      for (int i = 0; i < n; ++i) p.ServeExchange(Reply(0, "3/END/"));
    });
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(peer().HostBaud(), c.baud) << c.name;
    peer().Join();
  }
}

// Port 0 means the port already opened with OOpenSerial, which returns 1 here. The calls then use
// it at the speed it was opened with and do not close it.
TEST_F(CommandTextTest, PortZeroUsesTheOpenPortAndLeavesItOpen) {
  ASSERT_EQ(OOpenSerial(kPort), 1);
  OutString out;
  ExpectCommands(peer(), {
      {"summary", [&] { return RFM(0, out.out()); }, "g/"},
      {"lcd", [] { return LCDMessage(0, "HI", 1); }, "7/1/HI"},
      {"vat", [] { return OrvoSetVatRates(0, "1", "2", "3", "4", "5"); }, "b/1/2/3/4/5/"},
  });
  EXPECT_TRUE(link::ComPortIsOpen(kPort));
  EXPECT_EQ(peer().HostBaud(), 9600);  // the speed it was opened at
  // Closes the port this test opened itself.
  VCloseSerial(kPort);
}

}  // namespace
}  // namespace korvane::testing
