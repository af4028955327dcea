// Recovery: after the device lost its working memory, the open day's documents are signed
// again from the archive, and each signature file gains the new line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "signing/archive.h"
#include "z_fixture.h"

namespace korvane::testing {
namespace {

class RecoveryTest : public DeviceTest {
 protected:
  std::string Root() const { return folder_.path() + "/archive"; }  // given without its separator
  std::string DayFolder() const { return Root() + "/Z0001/"; }
  // The two files' stem of the open day's document with this daily count.
  static std::string Stem(int daily) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", daily);
    return std::string(kSerial) + kDeviceDate + "0001" + number;
  }
  // Signs the documents (each a list of blocks) as the day's business; returns their lines.
  std::vector<std::string> SignDay(const std::vector<std::vector<std::string>> &documents) {
    std::filesystem::create_directory(Root());
    std::vector<std::string> lines;
    for (const auto &blocks : documents) lines.push_back(SignDocument(Root() + "/", blocks));
    return lines;
  }
  // The device forgets the open day: stopped, and started again after a CMOS reset.
  void ResetWorkingMemory() {
    StopDevice();
    StartDevice({"--cmos-reset"});
  }
  long DeviceTotal() {
    BSTR w[5];
    for (BSTR &b : w) b = SysAllocStringByteLen("", 0);
    const uint16_t code = LastSignature(port(), 0, &w[0], &w[1], &w[2], &w[3], &w[4]);
    const long total = code == 0 ? std::atol(w[0]) : -1;
    for (BSTR b : w) SysFreeString(b);
    return total;
  }
};

const std::vector<std::vector<std::string>> kDay = {
    {"ΑΠΟΔΕΙΞΗ 0001\r\n", "ΚΑΦΕΣ 2.00\r\n", "ΣΥΝΟΛΟ 2.00\r\n"},
    {"PLAIN RECEIPT 2"},
    {std::string(300, 'A'), std::string(300, 'B'), "TAIL / WITH SLASH"},  // more than one file block
    {"INVOICE 4\r\n", "\x01\x7F\xFF end"},
};

TEST_P(RecoveryTest, EveryDocumentIsSignedAgainAndItsSignatureFileGainsTheLine) {
  StartDevice();
  const std::vector<std::string> lines = SignDay(kDay);
  ASSERT_EQ(lines.size(), 4u);
  // One signature file lost; a document never filed, and one moved aside, beside them.
  std::filesystem::remove(DayFolder() + Stem(3) + "_b.txt");
  WriteWholeFile(DayFolder() + "temp.txt", "NEVER SIGNED");
  WriteWholeFile(DayFolder() + "unfiled-20040105T080000Z.txt", "NEVER SIGNED EITHER");
  const std::vector<std::string> entries = FolderEntries(DayFolder());

  ResetWorkingMemory();
  ASSERT_EQ(AutoSignerRecover(port(), Root().c_str()), 0);

  // The clock stands still and the documents go back in their order: the device signs each
  // again with the same counters, so the new line equals the first.
  for (int daily = 1; daily <= 4; ++daily) {
    const std::string &line = lines[static_cast<std::size_t>(daily - 1)];
    const std::string signature = ReadWholeFile(DayFolder() + Stem(daily) + "_b.txt");
    if (daily == 3) {
      EXPECT_EQ(signature, std::string(signing::RecoveryHeader()) + "\r\n" + line);
    } else {
      EXPECT_EQ(signature, line + "\r\n" + line) << daily;
    }
    std::string document;
    for (const std::string &block : kDay[static_cast<std::size_t>(daily - 1)]) document += block;
    EXPECT_EQ(ReadWholeFile(DayFolder() + Stem(daily) + "_a.txt"), document) << daily;
  }
  EXPECT_EQ(ReadWholeFile(DayFolder() + "temp.txt"), "NEVER SIGNED");
  std::vector<std::string> after = entries;
  after.push_back(Stem(3) + "_b.txt");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(FolderEntries(DayFolder()), after);
  EXPECT_TRUE(boxes_->empty());

  // The recovery is over: the device counts the four again and signs the next document.
  EXPECT_EQ(DeviceTotal(), 4);
  EXPECT_EQ(SignDocument(Root() + "/", {"AFTER"}).substr(41, 4), "0005");
}

// Power came back the next morning: the device signs again under a new date, so the new
// replies name other files. Each line still goes beside the document that was sent again.
TEST_P(RecoveryTest, LinesGoBesideTheirDocumentsWhenTheDeviceSignsOnAnotherDay) {
  StartDevice();
  const std::vector<std::string> lines = SignDay({kDay[1], kDay[0]});
  const std::vector<std::string> entries = FolderEntries(DayFolder());
  StopDevice();
  StartDevice({"--cmos-reset", "--fixed-clock", "2004-01-06 08:00:00"});

  ASSERT_EQ(AutoSignerRecover(port(), Root().c_str()), 0);
  EXPECT_EQ(FolderEntries(DayFolder()), entries);  // no signature file named after the new day
  for (int daily = 1; daily <= 2; ++daily) {
    const std::string signature = ReadWholeFile(DayFolder() + Stem(daily) + "_b.txt");
    const std::string &first = lines[static_cast<std::size_t>(daily - 1)];
    ASSERT_EQ(signature.substr(0, first.size() + 2), first + "\r\n") << daily;
    EXPECT_NE(signature.find(" 0401060800 ", first.size()), std::string::npos) << signature;
  }
  EXPECT_TRUE(boxes_->empty());
}

TEST_P(RecoveryTest, ADocumentThatFailsDoesNotStopTheOthers) {
  StartDevice();
  const std::vector<std::string> lines = SignDay({kDay[1], kDay[0]});
  // A document file the archive could not reproduce, first in the day's order.
  WriteWholeFile(DayFolder() + Stem(0) + "_a.txt", std::string("ZERO\0BYTE", 9));

  ResetWorkingMemory();
  EXPECT_EQ(AutoSignerRecover(port(), Root().c_str()), 0);  // the last document's result
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ(ReadWholeFile(DayFolder() + Stem(1) + "_b.txt"), lines[0] + "\r\n" + lines[0]);
  EXPECT_EQ(ReadWholeFile(DayFolder() + Stem(2) + "_b.txt"), lines[1] + "\r\n" + lines[1]);
  EXPECT_FALSE(std::filesystem::exists(DayFolder() + Stem(0) + "_b.txt"));
  EXPECT_EQ(DeviceTotal(), 2);
}

TEST_P(RecoveryTest, NoOpenDayFolderOrNoTextFileAnswers65535) {
  StartDevice();
  EXPECT_EQ(AutoSignerRecover(port(), Root().c_str()), 65535);  // no root at all

  std::filesystem::create_directories(DayFolder());
  EXPECT_EQ(AutoSignerRecover(port(), Root().c_str()), 65535);  // the day's folder, empty
  WriteWholeFile(DayFolder() + "notes.dat", "x");
  EXPECT_EQ(AutoSignerRecover(port(), Root().c_str()), 65535);  // nothing ending in ".txt"

  // Text files but no document file: nothing to send, nothing signed.
  WriteWholeFile(DayFolder() + "temp.txt", "x");
  EXPECT_EQ(AutoSignerRecover(port(), Root().c_str()), 0);
  EXPECT_EQ(FolderEntries(DayFolder()), (std::vector<std::string>{"notes.dat", "temp.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Links, RecoveryTest, ::testing::Values(Link::kSerial, Link::kNetwork), LinkName);

}  // namespace
}  // namespace korvane::testing
