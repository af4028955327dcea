// The Z closure and its Z files: one file per closure holding the closure's word, written
// once, named after the device's serial, the closure's date and time and its number.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "z_fixture.h"

namespace korvane::testing {
namespace {

std::string ZFileName(int z) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d", z);
  return std::string(kSerial) + kDeviceDate + kDeviceTime + number + "_c.txt";
}

// The fields of a reply text ("/" between them; over the network a closing "/" too).
std::vector<std::string> Fields(const std::string &reply) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t slash = std::min(reply.find('/', at), reply.size());
    fields.push_back(reply.substr(at, slash - at));
    at = slash + 1;
  }
  return fields;
}

class ZClosureTest : public DeviceTest {
 protected:
  // The closure word the device keeps for closure z.
  std::string ClosureWord(int z) {
    uint16_t code = 0;
    const std::vector<std::string> record = Fields(Ask("R/" + std::to_string(z) + "/", &code));
    EXPECT_EQ(code, 0);
    return record.size() > 4 ? record[4] : std::string();
  }
  std::string ZFolder() const { return folder_.path() + "/z"; }  // given without its separator
};

TEST_P(ZClosureTest, ClosureWritesItsZFileOnceAndNeverRewritesIt) {
  StartDevice();
  const std::string root = folder_.path() + "/archive/";
  std::filesystem::create_directory(root);
  SignDocument(root, {"ΑΠΟΔΕΙΞΗ 1\r\n", "ΣΥΝΟΛΟ 2.00\r\n"});
  SignDocument(root, {"RECEIPT 2"});

  ASSERT_EQ(AutoGetZ(port(), ZFolder().c_str()), 0);
  const std::string first = ZFolder() + "/" + ZFileName(1);
  EXPECT_EQ(FolderEntries(ZFolder()), std::vector<std::string>{ZFileName(1)});
  const std::string word = ClosureWord(1);
  EXPECT_EQ(word.size(), 40u);
  EXPECT_EQ(ReadWholeFile(first), word);

  // The next closure's file is already there (written by an earlier run): it stays as it is.
  const std::string second = ZFolder() + "/" + ZFileName(2);
  WriteWholeFile(second, "KEPT");
  ASSERT_EQ(AutoGetZ(port(), ZFolder().c_str()), 0);
  EXPECT_EQ(ReadWholeFile(second), "KEPT");
  EXPECT_EQ(ReadWholeFile(first), word);
  EXPECT_EQ(FolderEntries(ZFolder()), (std::vector<std::string>{ZFileName(1), ZFileName(2)}));
  EXPECT_TRUE(boxes_->empty());

  int32_t last_z = 0, a = 0, b = 0, c = 0;
  ASSERT_EQ(LastZ(port(), &last_z, &a, &b, &c), 0);
  EXPECT_EQ(last_z, 2);
}

TEST_P(ZClosureTest, CheckWritesOnlyTheMissingZFiles) {
  StartDevice();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(GetReportXZ(port(), 0, 0), 0);

  // The last closure only.
  ASSERT_EQ(AutoCheckZReport(port(), ZFolder().c_str(), 0), 0);
  EXPECT_EQ(FolderEntries(ZFolder()), std::vector<std::string>{ZFileName(3)});

  // Every closure: the missing ones are written, the one present is left alone.
  WriteWholeFile(ZFolder() + "/" + ZFileName(3), "KEPT");
  ASSERT_EQ(AutoCheckZReport(port(), ZFolder().c_str(), 1), 0);
  EXPECT_EQ(FolderEntries(ZFolder()), (std::vector<std::string>{ZFileName(1), ZFileName(2), ZFileName(3)}));
  EXPECT_EQ(ReadWholeFile(ZFolder() + "/" + ZFileName(1)), ClosureWord(1));
  EXPECT_EQ(ReadWholeFile(ZFolder() + "/" + ZFileName(2)), ClosureWord(2));
  EXPECT_EQ(ReadWholeFile(ZFolder() + "/" + ZFileName(3)), "KEPT");
  EXPECT_TRUE(boxes_->empty());
}

TEST_P(ZClosureTest, DeviceWithoutClosuresHasNoZFileToWrite) {
  StartDevice();
  EXPECT_EQ(AutoCheckZReport(port(), ZFolder().c_str(), 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory(ZFolder()));
  EXPECT_TRUE(FolderEntries(ZFolder()).empty());
}

TEST_P(ZClosureTest, ClosureRefusedByTheDeviceWritesNothing) {
  StartDevice({"--paper-out"});
  const uint16_t code = AutoGetZ(port(), ZFolder().c_str());
  // Where the network link does not carry the device's status, the closure seems made and the
  // record of a closure that does not exist names no file (1003): refused either way.
  if (network()) {
    EXPECT_TRUE(code == 25 || code == 1003) << code;
  } else {
    EXPECT_EQ(code, 25);
  }
  EXPECT_TRUE(FolderEntries(ZFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, ZClosureTest, ::testing::Values(Link::kSerial, Link::kNetwork), LinkName);

// ---- exact exchanges with a scripted device -----------------------------------------------

using ZClosureWireTest = WireTest;

// Answers "Z/" with last closure 13 and "R/<z>/" with the given record fields.
DeviceAnswer ClosuresUpTo13(std::function<std::string(int z)> record) {
  return [record](const std::string &command) {
    if (command == "Z/") return Reply(0, "13/0/0/0/");
    if (command.rfind("R/", 0) == 0) return Reply(0, record(std::stoi(command.substr(2))));
    return Reply(0);
  };
}

std::string Record(int z) {
  return std::to_string(z) + "/4/050104/090703/WORD" + std::to_string(z) + "/KRV1/";
}

std::string RecordFileName(int z) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d", z);
  return std::string("KRV10401050907") + number + "_c.txt";
}

TEST_F(ZClosureWireTest, CheckOfEveryClosureAsksEachRecordOnceAndWritesTheOneMissing) {
  for (int z = 1; z <= 12; ++z) WriteWholeFile(Folder() + RecordFileName(z), "OLD");
  peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/1/"); });
  EXPECT_EQ(AutoCheckZReport(kPort, Folder().c_str(), 1), 0);
  peer().Join();

  std::vector<std::string> expected{"Z/"};
  for (int z = 13; z >= 1; --z) expected.push_back("R/" + std::to_string(z) + "/");
  EXPECT_EQ(peer().commands(), expected);
  EXPECT_EQ(ReadWholeFile(Folder() + RecordFileName(13)), "WORD13");
  for (int z = 1; z <= 12; ++z) EXPECT_EQ(ReadWholeFile(Folder() + RecordFileName(z)), "OLD");
  EXPECT_EQ(FolderEntries(Folder()).size(), 13u);
}

TEST_F(ZClosureWireTest, ClosureSendsTheCloseThenAsksForItsRecord) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/13/"); });
  EXPECT_EQ(AutoGetZ(kPort, Folder().c_str()), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (std::vector<std::string>{"x/0/0/", "Z/", "R/13/"}));
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{RecordFileName(13)});
  EXPECT_EQ(ReadWholeFile(Folder() + RecordFileName(13)), "WORD13");
}

// A record whose texts would name a file outside the folder, or no file at all, is refused
// with a message and 1003, and nothing is written.
TEST_F(ZClosureWireTest, RecordTextsThatAreNoPlainNamesWriteNothing) {
  const char *records[] = {
      "13/4/050104/090703/WORD/../",         // serial ".."
      "13/4/050104/090703/WORD/C:KRV/",      // drive
      "13/4/050104/090703/WORD/..\\KRV/",    // backslash
      "13/4/050104/090703/WORD/KR\x01V/",    // control byte
      "13/4/50104/090703/WORD/KRV1/",        // a date word of 5 characters
      "13/4/050104/09\177703/WORD/KRV1/",    // DEL (octal 177) in the time
      "13/4/050104/090703/WORD/",            // no serial
  };
  for (const char *record : records) {
    boxes_->clear();
    const std::string text = record;
    peer().Run([text](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13([text](int) { return text; }), "R/13/"); });
    EXPECT_EQ(AutoGetZ(kPort, Folder().c_str()), 1003) << record;
    peer().Join();
    EXPECT_EQ(boxes_->size(), 1u) << record;
    EXPECT_TRUE(FolderEntries(Folder()).empty()) << record;
  }
}

TEST_F(ZClosureWireTest, ZFileThatCannotBeCreatedIsReported) {
  // The folder's place is taken by a file: neither the folder nor the Z file can be made.
  const std::string blocked = folder_.path() + "/blocked";
  WriteWholeFile(blocked, "a file");
  peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/13/"); });
  EXPECT_EQ(AutoGetZ(kPort, blocked.c_str()), 0);
  peer().Join();
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].text, "Cannot open 'Z' file for write");
  EXPECT_EQ((*boxes_)[0].caption, blocked + "/" + RecordFileName(13));
  EXPECT_EQ(ReadWholeFile(blocked), "a file");
}

// A device that stays busy is given up after the signing wait, with 14, having written nothing.
TEST_F(ZClosureWireTest, DeviceThatStaysBusyIsGivenUpWith14) {
  MutableTiming().signing_wait_ms = 150;
  const struct {
    const char *name;
    std::function<uint16_t()> call;
  } calls[] = {
      {"AutoGetZ", [this] { return AutoGetZ(kPort, Folder().c_str()); }},
      {"AutoCheckZReport", [this] { return AutoCheckZReport(kPort, Folder().c_str(), 1); }},
      {"AutoSignerRecover", [this] { return AutoSignerRecover(kPort, Folder().c_str()); }},
  };
  for (const auto &c : calls) {
    peer().Run([](PtyPeer &p) { PlayDevice(p, [](const std::string &) { return Reply(14); }, "", 100); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(), 14) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    peer().Join();
    EXPECT_TRUE(FolderEntries(Folder()).empty()) << c.name;
  }
  for (const std::string &command : peer().commands()) {
    EXPECT_TRUE(command == "?/" || command == "x/0/0/" || command == "Z/") << command;
  }
}

}  // namespace
}  // namespace korvane::testing
