// The virtual device's replies, command by command, on a fixed clock.
#include <gtest/gtest.h>

#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "protocol/base64.h"

namespace korvane::emu {
namespace {

// Pairs a command with the exact reply the device must give to it.
struct Exchange {
  std::string command;
  std::string reply;
};

// ---- envelope, identity, clock

TEST_F(ModelTest, SimpleQueriesAnswerInTheEnvelopeTheHostParses) {
  // Each reply starts with three two-digit hex fields, each closed by "/": status, flags and a
  // third field that is "00" in all of these rows. The command's own fields follow. Nothing
  // advances the clock, so "t/" reads the fixture's start time, 140325/093000.
  const std::vector<Exchange> table = {
      {"?/", "00/00/00/00/00/00/"},
      {"a/", "00/00/00/KRV0000001/"},
      {"v/", "00/00/00/KORVANE/KRV-ES1/1.00/"},
      {"t/", "00/00/00/140325/093000/"},
      {"Z/", "00/00/00/0/0/0/0/"},
      {"7/2/HELLO", "00/00/00/"},
  };
  // Streaming the command into the failure message makes a failing row name itself.
  for (const auto &[command, reply] : table) EXPECT_EQ(Send(command), reply) << command;
  EXPECT_EQ(model().state().display[1], "HELLO");
}

TEST_F(ModelTest, BadCommandsGetTheirStatusCode) {
  // Each opcode has its own field count and field widths. Some commands need every field closed by
  // "/" ("T/010125/120000" is refused), while "7/" takes its last field unclosed. "S/" takes
  // exactly twelve fields: eleven or thirteen slashes are refused. A value that is not a number or
  // falls outside its range gives kFieldRange.
  const std::vector<std::pair<std::string, int>> table = {
      {"", kBadRequest},
      {"?", kBadRequest},
      {"?x", kBadRequest},
      {"q/", kBadRequest},
      {"\xff/", kBadRequest},
      {"?/x/", kWrongFieldCount},
      {"a/b", kWrongFieldCount},
      {"T/010125/", kWrongFieldCount},
      {"T/010125/120000", kWrongFieldCount},  // last field not closed
      {"T/0101250/120000/", kFieldTooLong},
      {"7/HELLO", kWrongFieldCount},
      {"7/3/HELLO", kFieldRange},
      {"7/x/HELLO", kFieldRange},
      {"7/1/ABCDEFGHIJKLMNOPQRSTU", kFieldTooLong},
      {"b/24/13/6/0/", kWrongFieldCount},
      {"b/24/13/6/0/abc/", kFieldRange},
      {"b/24/13/6/0/101/", kFieldRange},
      {"S/ABC////////////", kFieldTooLong},
      {"S/" + std::string(11, '/'), kWrongFieldCount},
      {"S/" + std::string(13, '/'), kWrongFieldCount},
      {"x/9/0/", kFieldRange},
      {"x/a/0/", kFieldRange},
      {"x/0/", kWrongFieldCount},
      {"r/4/0000/", kFieldRange},
      {"r/0/1234567/", kFieldTooLong},
      {"r/0/-1/", kFieldRange},
      {"R/x/", kFieldRange},
      {"{/2/", kFieldRange},
      {"{/-1/", kFieldRange},
      {"{//", kFieldRange},
      {"$/abc/", kFieldRange},
      {"@/no closing slash", kWrongFieldCount},
      {"}/x/", kWrongFieldCount},
  };
  for (const auto &[command, status] : table) EXPECT_EQ(StatusFor(command), status) << command;
}

// The set time is stored as an offset from the fixed clock, so it keeps running. 14:30:05 plus 65
// s reads back as 14:31:10.
TEST_F(ModelTest, ClockIsSetAsAnOffsetAndKeepsRunning) {
  EXPECT_EQ(Send("T/251203/143005/"), "00/00/00/");
  EXPECT_EQ(Send("t/"), "00/00/00/251203/143005/");
  clock().Advance(65);
  EXPECT_EQ(Send("t/"), "00/00/00/251203/143110/");
}

// Dates are DDMMYY. The rows cover 31 February, month 13, day 0, hour 24, minute 60, a non-digit
// and a short date field.
TEST_F(ModelTest, InvalidClockTextsAreRefusedWithTwelve) {
  for (const char *command : {"T/310225/120000/", "T/011325/120000/", "T/000125/120000/", "T/010125/240000/",
                              "T/010125/126000/", "T/01012A/120000/", "T/0101/120000/"}) {
    EXPECT_EQ(StatusFor(command), kClockInvalid) << command;
  }
  EXPECT_EQ(StatusFor("T/290224/235959/"), kOk);  // 2024 was a leap year
}

// The closure is recorded at the fixture's start, 09:30:00 on 14/03/25, and becomes a floor for
// the clock. One second earlier is refused; the same second is accepted.
TEST_F(ModelTest, ClockCannotGoBackBeforeTheLastFiscalRecord) {
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);  // closure at 14/03/25 09:30
  EXPECT_EQ(StatusFor("T/130325/120000/"), kClockInvalid);
  EXPECT_EQ(StatusFor("T/140325/092959/"), kClockInvalid);
  EXPECT_EQ(StatusFor("T/140325/093000/"), kOk);
}

// ---- signature block

TEST_F(ModelTest, CloseSignsEveryByteOfTheBlockWithTheDeviceKey) {
  // A known key makes the signature in the close reply a fixed value the test can spell out.
  DeviceConfig config;
  config.hmac_key = "Jefe";
  Rebuild(config);
  ASSERT_EQ(StatusFor("{/0/"), kOk);
  ASSERT_EQ(StatusFor("@/what do /"), kOk);
  // "&/" carries Base64-encoded bytes and "@/" plain text. All three pieces are joined into one
  // block before it is signed.
  ASSERT_EQ(StatusFor("&/" + protocol::Base64Encode("ya want ") + "/"), kOk);
  ASSERT_EQ(StatusFor("@/for nothing?/"), kOk);
  // Total, daily, date, time, signature, serial, Z of the open day.
  EXPECT_EQ(Send("}/"),
            "00/00/00/1/1/140325/093000/EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79/KRV0000001/1/");
}

TEST_F(ModelTest, PlainDataKeepsSlashesAndEncodedDataKeepsAnyByte) {
  ASSERT_EQ(StatusFor("{/0/"), kOk);
  ASSERT_EQ(StatusFor("@/x/"), kOk);
  ASSERT_EQ(StatusFor("&/" + protocol::Base64Encode(std::string("\0\xc1", 2)) + "/"), kOk);
  ASSERT_EQ(StatusFor("@/y/"), kOk);
  ASSERT_EQ(StatusFor("@//"), kOk);  // an empty text adds nothing
  // The decoded bytes are kept raw, NUL included. The expected value is built with an explicit
  // length of 4 because a plain literal would stop at the NUL.
  EXPECT_EQ(model().state().block_data, std::string("x\0\xc1y", 4));
  // Cancelling the first block lets a second one open.
  ASSERT_EQ(StatusFor("^/"), kOk);

  ASSERT_EQ(StatusFor("{/0/"), kOk);
  // In plain text only the final slash closes the field, so the inner slashes stay in the data.
  ASSERT_EQ(StatusFor("@/a/b/c/"), kOk);
  EXPECT_EQ(model().state().block_data, "a/b/c");
}

TEST_F(ModelTest, BlockCommandsOutOfOrderAreRefused) {
  // All steps run on one device, so each status depends on the steps before it. A block holding
  // only an empty text still has no data. An "&" field with an inner slash counts as bad data, not
  // as a wrong field count. Closures and headers are refused while a block is open.
  const std::vector<std::pair<std::string, int>> sequence = {
      {"}/", kBlockNotOpen},    {"@/text/", kBlockNotOpen}, {"&/dGV4dA==/", kBlockNotOpen},
      {"^/", kBlockNotOpen},    {"{/0/", kOk},              {"{/0/", kBlockOpen},
      {"}/", kNoData},          {"@//", kOk},               {"}/", kNoData},
      {"&/not base64!/", kBadData}, {"&/dGV4/dA==/", kBadData}, {"x/0/0/", kBlockOpen},
      {"x/2/0/", kBlockOpen},   {"H/1/A/1/B/1/C/1/D/1/E/1/F/", kBlockOpen},
      {"&/dGV4dA==/", kOk},     {"}/", kOk},                {"}/", kBlockNotOpen},
  };
  for (const auto &[command, status] : sequence) EXPECT_EQ(StatusFor(command), status) << command;
}

TEST_F(ModelTest, OpenBlockShowsInTheFlagsAndCancelDropsIt) {
  ASSERT_EQ(StatusFor("{/0/"), kOk);
  // Opening a block sets only the block-open flag in the second envelope field.
  EXPECT_EQ(FlagsOf(Send("?/")), kFlagBlockOpen);
  EXPECT_EQ(FieldsOf(Send("?/")), (std::vector<std::string>{"00", "01", "00"}));  // what GetDeviceStatus reads
  ASSERT_EQ(StatusFor("@/abc/"), kOk);
  // Cancelling answers in the close layout, but with counters 0/0 and forty zeros where the
  // signature would be.
  EXPECT_EQ(Send("^/"), "00/00/00/0/0/140325/093000/" + std::string(40, '0') + "/");
  EXPECT_EQ(model().state().block_data, "");
  EXPECT_EQ(StatusFor("$/0/"), kNoSignature);  // nothing was signed
}

TEST_F(ModelTest, CountersAndSignaturesFollowTheDayAndTheClosure) {
  std::string first = SignDocument("one");
  clock().Advance(60);
  std::string second = SignDocument("two");
  // The first two close fields are the total and daily counts. With no closure yet, both are 2.
  EXPECT_EQ(FieldsOf(second)[0], "2");
  EXPECT_EQ(FieldsOf(second)[1], "2");
  EXPECT_EQ(Send("Z/"), "00/00/00/0/2/2/0/");

  // $/0/ is the last signature, $/n/ the day's n-th; five words each.
  auto words = [](const std::string &close_reply) {
    auto fields = FieldsOf(close_reply);
    return std::vector<std::string>(fields.begin(), fields.begin() + 5);
  };
  EXPECT_EQ(FieldsOf(Send("$/0/")), words(second));
  EXPECT_EQ(FieldsOf(Send("$/1/")), words(first));
  EXPECT_EQ(FieldsOf(Send("$/2/")), words(second));
  EXPECT_EQ(StatusFor("$/3/"), kNoSignature);

  // The closure moves Z's first field from 0 to 1 and restarts the daily count (third field 2
  // becomes 0). After that the daily index "$/1/" finds nothing.
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  EXPECT_EQ(Send("Z/"), "00/00/00/1/2/0/0/");
  EXPECT_EQ(FieldsOf(Send("$/0/")), words(second));  // the last one outlives its day
  EXPECT_EQ(StatusFor("$/1/"), kNoSignature);

  // The total carries on to 3, while the daily count restarts at 1.
  auto third = FieldsOf(SignDocument("three"));
  EXPECT_EQ(third[0], "3");
  EXPECT_EQ(third[1], "1");
  EXPECT_EQ(third[6], "2");  // belongs to the closure after 1
}

// With a limit of 2, the third open is refused until a closure restarts the daily count.
TEST_F(ModelTest, DailyLimitRefusesTheNextBlock) {
  DeviceConfig config;
  config.daily_limit = 2;
  Rebuild(config);
  SignDocument("a");
  SignDocument("b");
  EXPECT_EQ(StatusFor("{/0/"), kDailyLimit);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  EXPECT_EQ(StatusFor("{/0/"), kOk);
}

// The flag appears exactly 86400 s after the day began and not at 86399 s. After that, the open
// block can only be cancelled, and nothing new can open until "x/0/0/".
TEST_F(ModelTest, TwentyFourHoursAfterTheClosureSigningWaitsForAZ) {
  ASSERT_EQ(StatusFor("{/0/"), kOk);
  ASSERT_EQ(StatusFor("@/a/"), kOk);
  clock().Advance(24 * 3600 - 1);
  EXPECT_EQ(FlagsOf(Send("?/")) & kFlagClosureDue, 0);
  clock().Advance(1);
  EXPECT_EQ(FlagsOf(Send("?/")) & kFlagClosureDue, kFlagClosureDue);
  for (const char *command : {"@/b/", "&/Yg==/", "}/"}) EXPECT_EQ(StatusFor(command), kClosureDue) << command;
  ASSERT_EQ(StatusFor("^/"), kOk);
  EXPECT_EQ(StatusFor("{/0/"), kClosureDue);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  EXPECT_EQ(FlagsOf(Send("?/")), 0);
  SignDocument("c");
}

// ---- recovery

TEST_F(ModelTest, AfterACmosResetTheDayIsSignedAgainBeforeAnythingNew) {
  SignDocument("first");
  SignDocument("second");
  EXPECT_EQ(StatusFor("{/1/"), kNoRecoveryNeeded);

  model().ResetWorkingMemory();
  EXPECT_EQ(FlagsOf(Send("?/")), kFlagRecovery);
  EXPECT_EQ(FieldsOf(Send("g/"))[6], "1");  // one CMOS fault recorded
  // The flags field shows 02, the recovery flag, and the counters read zero after the reset.
  EXPECT_EQ(Send("Z/"), "00/02/00/0/0/0/0/");
  EXPECT_EQ(StatusFor("{/0/"), kRecoveryInProgress);
  EXPECT_EQ(StatusFor("x/0/0/"), kRecoveryInProgress);

  // The day's documents are signed again in order, and the counts climb from 1. New blocks and
  // closures stay refused until both lost documents have been signed again.
  auto again = FieldsOf(SignDocument("first", 1));
  EXPECT_EQ(again[0], "1");
  EXPECT_EQ(again[1], "1");
  EXPECT_EQ(StatusFor("{/0/"), kRecoveryInProgress);
  SignDocument("second", 1);

  // Every document of the day signed again: the recovery is over.
  EXPECT_EQ(FlagsOf(Send("?/")), 0);
  EXPECT_EQ(StatusFor("{/1/"), kNoRecoveryNeeded);
  // Counting resumes from the recovered total, so the next document is 3 in total and 3 in the
  // day.
  auto next = FieldsOf(SignDocument("third"));
  EXPECT_EQ(next[0], "3");
  EXPECT_EQ(next[1], "3");
}

// The half-written block is lost. Only the one signed document is left for recovery, so
// recovery_pending is 1.
TEST_F(ModelTest, ResetWithAnOpenBlockLosesTheBlock) {
  SignDocument("first");
  ASSERT_EQ(StatusFor("{/0/"), kOk);
  ASSERT_EQ(StatusFor("@/half/"), kOk);
  model().ResetWorkingMemory();
  EXPECT_EQ(StatusFor("}/"), kBlockNotOpen);
  EXPECT_EQ(model().state().recovery_pending, 1);
}

// With nothing signed that day, the reset leaves nothing to recover and normal signing goes on.
TEST_F(ModelTest, ResetOnAnEmptyDayNeedsNoRecovery) {
  model().ResetWorkingMemory();
  EXPECT_EQ(StatusFor("{/1/"), kNoRecoveryNeeded);
  SignDocument("a");
}

// ---- set-up

TEST_F(ModelTest, HeaderFormsAreStoredAsFiscalRecords) {
  // A header is an optional leading number followed by six print-mode/text pairs. Mode 2 and empty
  // texts are accepted.
  ASSERT_EQ(StatusFor("H/1/L1/1/L2/2/L3/1/L4/1/L5/1/L6/"), kOk);
  clock().Advance(60);
  ASSERT_EQ(StatusFor("H/1/N1/1/N2/1/N3/1/N4/1/N5/"), kOk);   // five lines
  // The leading number 3 is kept apart in header_leading, and the blanks around " T5 " are kept in
  // the text.
  ASSERT_EQ(StatusFor("H/3/0/T1/0/T2/0/T3/0/T4/0/ T5 /4/T6/"), kOk);  // leading number first
  EXPECT_EQ(model().state().header_leading, 3);

  // "r/0/" reads a header record by its index, counting from 0. The index may be padded to four
  // digits or not. The second record reads back at 09:31 because the clock moved 60 s, and its
  // missing sixth pair comes back as mode 0 with empty text.
  EXPECT_EQ(Send("r/0/0000/"), "00/00/00/0/140325/093000/1/6/1/L1/1/L2/2/L3/1/L4/1/L5/1/L6/");
  EXPECT_EQ(Send("r/0/0001/"), "00/00/00/0/140325/093100/1/5/1/N1/1/N2/1/N3/1/N4/1/N5/0//");
  auto taxi = FieldsOf(Send("r/0/2/"));
  // There are 5 leading fields and 12 pair fields. Index 14 is the fifth text and 15 the sixth
  // mode.
  ASSERT_EQ(taxi.size(), 17u);
  EXPECT_EQ(taxi[14], " T5 ");
  EXPECT_EQ(taxi[15], "4");
  EXPECT_EQ(StatusFor("r/0/3/"), kZNotFound);
}

// The rows show print modes 0 to 4 are accepted and 5 or -1 are refused with kBadPrintMode. A
// leading number of 40000 is out of range, and a 33-byte text is too long.
TEST_F(ModelTest, HeaderRefusals) {
  const std::vector<std::pair<std::string, int>> table = {
      {"H/1/A/1/B/1/C/1/D/1/E/1/F/1/G/", kWrongFieldCount},
      {"H/1/A/1/B/1/C/1/D/1/E/1/", kWrongFieldCount},
      {"H/5/A/1/B/1/C/1/D/1/E/1/F/", kBadPrintMode},
      {"H/-1/A/1/B/1/C/1/D/1/E/1/F/", kBadPrintMode},
      {"H/x/A/1/B/1/C/1/D/1/E/1/F/", kFieldRange},
      {"H/x/1/A/1/B/1/C/1/D/1/E/1/F/", kFieldRange},
      {"H/40000/1/A/1/B/1/C/1/D/1/E/1/F/", kFieldRange},
      {"H/1/" + std::string(33, 'A') + "/1/B/1/C/1/D/1/E/1/F/", kFieldTooLong},
      {"H/1/A\x03" "B/1/B/1/C/1/D/1/E/1/F/", kFieldRange},  // an ETX would break the reply frame
  };
  for (const auto &[command, status] : table) EXPECT_EQ(StatusFor(command), status) << command;
  EXPECT_EQ(FieldsOf(Send("g/"))[1], "0");  // nothing recorded
}

// With capacity 2, the third header is refused and "g/" counts the two that were stored.
TEST_F(ModelTest, FullHeaderMemoryRefusesWithFifteen) {
  DeviceConfig config;
  config.header_capacity = 2;
  Rebuild(config);
  const std::string header = "H/1/A/1/B/1/C/1/D/1/E/1/F/";
  EXPECT_EQ(StatusFor(header), kOk);
  EXPECT_EQ(StatusFor(header), kOk);
  EXPECT_EQ(StatusFor(header), kHeaderFull);
  EXPECT_EQ(FieldsOf(Send("g/"))[1], "2");
}

TEST_F(ModelTest, VatRatesAndReceiptStandardAreKept) {
  // The fifth VAT rate keeps its text exactly as sent.
  ASSERT_EQ(StatusFor("b/24/13/6/0/17.5/"), kOk);
  EXPECT_EQ(model().state().vat_rates[4], "17.5");
  // "S/" fields map by position onto receipt_standard. A backslash in the text is stored
  // literally.
  ASSERT_EQ(StatusFor("S/AB////////////"), kOk);
  ASSERT_EQ(StatusFor("S///  A\\B//////////"), kOk);
  ASSERT_EQ(StatusFor("S///////////X//"), kOk);
  const auto &standard = model().state().receipt_standard;
  EXPECT_EQ(standard[0], "AB");  // empty fields leave a setting as it was
  EXPECT_EQ(standard[2], "  A\\B");
  EXPECT_EQ(standard[10], "X");
  // Field 3 refuses two characters while field 0 took "AB", so width limits differ from field to
  // field.
  EXPECT_EQ(StatusFor("S////XY/////////"), kFieldTooLong);
}

// ---- reports and fiscal memory

TEST_F(ModelTest, PeriodReportsNeedClosuresThatExist) {
  // Before any closure, both the date-range report and the Z-range report have nothing to cover.
  EXPECT_EQ(StatusFor("f/010325/310325/"), kNoRecordsInPeriod);
  EXPECT_EQ(StatusFor("z/1/1/"), kNoRecordsInPeriod);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  clock().Advance(24 * 3600);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);  // closure 2 on 15/03/25
  // "f/" takes a DDMMYY range and "z/" a range of Z numbers. A reversed date range is simply
  // empty, while a reversed Z range is a field error. Z 0 or Z beyond the last closure is not
  // found.
  const std::vector<std::pair<std::string, int>> table = {
      {"f/140325/140325/", kOk},   {"f/150325/200325/", kOk},           {"f/010125/130325/", kNoRecordsInPeriod},
      {"f/160325/130325/", kNoRecordsInPeriod}, {"f/320325/010425/", kFieldRange}, {"f/1403/150325/", kFieldRange},
      {"z/1/2/", kOk},             {"z/2/2/", kOk},                     {"z/1/3/", kZNotFound},
      {"z/0/1/", kZNotFound},      {"z/2/1/", kFieldRange},             {"x/2/0/", kOk},
      {"x/2/1/1/1/", kOk},         {"x/1/0/", kOk},
  };
  for (const auto &[command, status] : table) EXPECT_EQ(StatusFor(command), status) << command;
  EXPECT_EQ(model().state().last_z(), 2);  // only x/0/0/ closes the day

  // With paper out, every printing report and the closure are refused, and no closure is recorded.
  model().faults().paper_out = true;
  for (const char *command : {"x/2/0/", "x/0/0/", "f/140325/140325/", "z/1/1/"}) {
    EXPECT_EQ(StatusFor(command), kPaperEnd) << command;
  }
  EXPECT_EQ(model().state().last_z(), 2);
}

// The "g/" reply has four groups of five fields: kind 0 to 3, records used, capacity, damaged and
// undamaged. For example, 3/3/1500/1/2 is three closures with Z 2 damaged.
TEST_F(ModelTest, SummaryCountsEachKindInGroupsOfFive) {
  DeviceConfig config;
  config.header_capacity = 50;
  config.cmos_capacity = 30;
  config.technician_capacity = 20;
  config.closure_capacity = 1500;
  Rebuild(config);
  ASSERT_EQ(StatusFor("H/1/A/1/B/1/C/1/D/1/E/1/F/"), kOk);
  model().ResetWorkingMemory();
  model().RecordTechnicianIntervention();
  model().RecordTechnicianIntervention();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  model().faults().damaged_closures = {2};
  EXPECT_EQ(Send("g/"), "00/00/00/0/1/50/0/1/1/1/30/0/1/2/2/20/0/2/3/3/1500/1/2/");
}

// "r/1/", "r/2/" and "r/3/" read the CMOS-fault, technician and closure records by index. "R/"
// reads a closure by its Z number. Each kind holds one record here, so any other index or number
// is not found.
TEST_F(ModelTest, RecordsOfEachKindInTheirLayout) {
  SignDocument("a");
  SignDocument("b");
  clock().Advance(3600);
  model().ResetWorkingMemory();  // CMOS fault during Z 1, at 10:30
  SignDocument("a", 1);
  SignDocument("b", 1);
  clock().Advance(60);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);  // closure 1 at 10:31
  model().RecordTechnicianIntervention();  // during Z 2

  EXPECT_EQ(Send("r/1/0000/"), "00/00/00/1/140325/103000/1/0/");
  EXPECT_EQ(Send("r/2/0/"), "00/00/00/2/140325/103100/2/0/");
  std::string word = model().state().closures[0].word;
  ASSERT_EQ(word.size(), 40u);
  EXPECT_EQ(Send("r/3/0000/"), "00/00/00/3/140325/103100/1/0/0/0/2/2/" + word + "/");
  EXPECT_EQ(Send("R/1/"), "00/00/00/1/2/140325/103100/" + word + "/KRV0000001/");
  for (const char *command : {"r/1/0001/", "r/2/1/", "r/3/0001/", "r/3/12345/", "R/0/", "R/2/"}) {
    EXPECT_EQ(StatusFor(command), kZNotFound) << command;
  }
  // Marking Z 1 damaged makes both ways of reading it answer kZDamaged.
  model().faults().damaged_closures = {1};
  EXPECT_EQ(StatusFor("r/3/0000/"), kZDamaged);
  EXPECT_EQ(StatusFor("R/1/"), kZDamaged);
}

// An empty day still makes a closure record, with daily_signatures 0 and its own word.
TEST_F(ModelTest, ClosureWordsDifferByDay) {
  SignDocument("a");
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);  // an empty day closes too
  const auto &closures = model().state().closures;
  ASSERT_EQ(closures.size(), 2u);
  EXPECT_NE(closures[0].word, closures[1].word);
  EXPECT_EQ(closures[1].daily_signatures, 0);
}

TEST_F(ModelTest, LineReportRunsFromItsNameToItsTypeThreeLine) {
  EXPECT_EQ(StatusFor("Q/"), kNoRecordsInPeriod);  // no report started
  ASSERT_EQ(StatusFor("H/1/SHOP/1/STREET 1/0//0//0//0//"), kOk);
  SignDocument("a");
  clock().Advance(3 * 3600);
  ASSERT_EQ(StatusFor("x/0/0/"), kOk);  // closure 1 at 12:30

  // Report kind, then the name: serial, YYMMDDHHMM of the closure, Z number.
  EXPECT_EQ(Send("A/"), "00/00/00/01/KRV000000125031412300001/");
  // Each "Q/" returns one line of the report. A type-3 line ends it, and 50 calls bound a report
  // that never ends.
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    std::string reply = Send("Q/");
    ASSERT_EQ(StatusOf(reply), kOk) << reply;
    // The envelope is 9 bytes and one slash closes the reply. For example, "00/00/00/1//" (12
    // bytes) gives substr(9, 2) = "1/".
    std::string line = reply.substr(9, reply.size() - 10);  // without the closing "/"
    ASSERT_GE(line.size(), 2u);
    ASSERT_EQ(line[1], '/');
    ASSERT_LE(line.size(), 60u) << line;
    lines.push_back(line);
    if (line[0] == '3') break;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()[0], '3');
  auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("1/"));  // fillers the host skips
  EXPECT_TRUE(has("2/"));
  EXPECT_TRUE(has("4/SHOP"));
  EXPECT_TRUE(has("4/STREET 1"));
  EXPECT_TRUE(has("0/Z 0001  14-03-2025 12:30"));
  EXPECT_TRUE(has("0/CLOSURE " + model().state().closures[0].word));
  EXPECT_EQ(StatusFor("Q/"), kNoRecordsInPeriod);  // the report is over
}

// Before any closure, "A/" reports kind "00", names the open day with Z 0001, and the report
// begins with a filler line.
TEST_F(ModelTest, LineReportBeforeAnyClosureIsTheOpenDay) {
  std::string reply = Send("A/");
  EXPECT_EQ(reply, "00/00/00/00/KRV000000125031409300001/");
  EXPECT_EQ(Send("Q/"), "00/00/00/1//");
}

// ---- faults and bookkeeping

TEST_F(ModelTest, BusyDeviceAnswersFourteenWithoutRunningTheCommand) {
  // busy_next = 2 makes the next two commands answer status 0E, whatever they are, and neither one
  // runs.
  model().faults().busy_next = 2;
  EXPECT_EQ(Send("{/0/"), "0E/00/00/");
  EXPECT_EQ(Send("?/"), "0E/00/00/");
  EXPECT_EQ(StatusFor("@/x/"), kBlockNotOpen);  // the busy "{/0/" opened nothing
  // refuse_next = 1 puts refuse_code into the status field of the next reply only, so the second
  // "a/" succeeds.
  model().faults().refuse_code = kPaperEnd;
  model().faults().refuse_next = 1;
  EXPECT_EQ(Send("a/"), "19/00/00/");
  EXPECT_EQ(StatusFor("a/"), kOk);
}

// Queries and refused commands ("}/" with no block, "x/9/9/" out of range) leave the revision
// alone. Opening a block and a reset both move it.
TEST_F(ModelTest, RevisionMovesOnlyWhenTheStateChanges) {
  std::uint64_t start = model().revision();
  for (const char *command : {"?/", "a/", "t/", "Z/", "g/", "A/", "Q/", "$/0/", "}/", "x/9/9/"}) Send(command);
  EXPECT_EQ(model().revision(), start);
  Send("{/0/");
  EXPECT_GT(model().revision(), start);
  start = model().revision();
  model().ResetWorkingMemory();
  EXPECT_GT(model().revision(), start);
}

// Random bytes, and random fields behind every opcode: the device never
// crashes and always answers in a well-formed envelope.
TEST_F(ModelTest, RandomCommandsAlwaysGetAWellFormedEnvelope) {
  // A fixed seed makes the run repeat exactly, so any failing command can be reproduced.
  std::mt19937 random(20250314);
  const std::string opcodes = "?avtTZ7HbSxfzgrAQ{@&}$^R";
  // Checks at least 9 bytes ending in "/", uppercase hex status and flags, slashes at 2 and 5, a
  // third field "00/", and no ETX byte anywhere.
  auto well_formed = [](const std::string &reply) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    if (reply.size() < 9 || reply.back() != '/') return false;
    for (std::size_t i : {0, 1, 3, 4}) {
      if (!hex(reply[i])) return false;
    }
    return reply[2] == '/' && reply[5] == '/' && reply.compare(6, 3, "00/") == 0 &&
           reply.find('\x03') == std::string::npos;
  };
  auto byte = [&] { return static_cast<char>(random() & 0xFF); };
  int succeeded = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string command;
    // One command in three is raw noise; the other two carry a real opcode.
    switch (random() % 3) {
      case 0:  // pure noise
        for (int n = random() % 40; n > 0; --n) command += byte();
        break;
      default: {  // an opcode with random short fields, digits likely
        command = std::string(1, opcodes[random() % opcodes.size()]) + "/";
        // Half the time 0 to 2 fields are sent, otherwise 0 to 13, so both near-valid counts and
        // long runs are tried.
        for (int f = random() % 2 ? random() % 3 : random() % 14; f > 0; --f) {
          for (int n = random() % 8; n > 0; --n) {
            // Five characters in six are digits, because most fields are numbers.
            command += random() % 6 ? static_cast<char>('0' + random() % 10) : byte();
          }
          command += '/';
        }
        // One command in five gets a stray unclosed byte at the end.
        if (random() % 5 == 0) command += byte();
      }
    }
    // Rare jumps of up to 30 hours reach the closure-due paths, and rare resets reach recovery.
    if (random() % 50 == 0) clock().Advance(random() % (30 * 3600));
    if (random() % 400 == 0) model().ResetWorkingMemory();
    std::string reply = Send(command);
    ASSERT_TRUE(well_formed(reply)) << "command " << command << " reply " << reply;
    if (StatusOf(reply) == kOk) ++succeeded;
  }
  EXPECT_GT(succeeded, 100);  // the loop reached the commands, not only the parser
}

}  // namespace
}  // namespace korvane::emu
