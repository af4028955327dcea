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
  // Both links carry the device's refusal: the day is not closed, and the till may try again.
  EXPECT_EQ(AutoGetZ(port(), ZFolder().c_str()), 25);
  EXPECT_TRUE(FolderEntries(ZFolder()).empty());
  EXPECT_TRUE(boxes_->empty());
}

// The day closed but its Z file could not be written: the result says so (1005, not a refusal a
// till would answer by closing again), the device holds one closure, and AutoCheckZReport writes
// the missing Z file later.
TEST_P(ZClosureTest, ClosureWhoseZFileCannotBeWrittenIsClosedOnceAndFiledLater) {
  StartDevice();
  const std::string blocked = folder_.path() + "/blocked";
  WriteWholeFile(blocked, "a file");
  EXPECT_EQ(AutoGetZ(port(), blocked.c_str()), 1005);
  ASSERT_EQ(boxes_->size(), 1u);
  EXPECT_EQ((*boxes_)[0].text, "Cannot open 'Z' file for write");
  EXPECT_EQ((*boxes_)[0].caption, blocked + "/" + ZFileName(1));

  int32_t last_z = 0, a = 0, b = 0, c = 0;
  ASSERT_EQ(LastZ(port(), &last_z, &a, &b, &c), 0);
  EXPECT_EQ(last_z, 1);

  boxes_->clear();
  ASSERT_EQ(AutoCheckZReport(port(), ZFolder().c_str(), 0), 0);
  EXPECT_EQ(FolderEntries(ZFolder()), std::vector<std::string>{ZFileName(1)});
  EXPECT_EQ(ReadWholeFile(ZFolder() + "/" + ZFileName(1)), ClosureWord(1));
  EXPECT_TRUE(boxes_->empty());
}

INSTANTIATE_TEST_SUITE_P(Links, ZClosureTest, ::testing::Values(Link::kSerial, Link::kNetwork), LinkName);

// ---- exact exchanges with a scripted device -----------------------------------------------

class ZClosureWireTest : public WireTest {
 protected:
  // A new scripted device on port 1 for the next case: what the host sent to a device that had
  // fallen silent never reaches it, and its commands are the case's own.
  void NewDevice() {
    peer_->Join();
    peer_ = std::make_unique<PtyPeer>();
    KorvaneSetPortPath(kPort, peer_->path().c_str());
  }
  // A fresh folder under the test's own, with its separator.
  std::string NewFolder(const std::string &name) {
    const std::string folder = Folder() + name + "/";
    std::filesystem::create_directory(folder);
    return folder;
  }
};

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

// A link planted where the Z file's bytes are first written never sends them into another file.
TEST_F(ZClosureWireTest, ALinkUnderTheZFilesWorkingNameIsNeverWrittenThrough) {
  TempFolder elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  WriteWholeFile(victim, "precious");
  std::filesystem::create_symlink(victim, Folder() + RecordFileName(13) + ".part");
  peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/13/"); });
  EXPECT_EQ(AutoCheckZReport(kPort, Folder().c_str(), 0), 0);
  peer().Join();
  EXPECT_EQ(ReadWholeFile(Folder() + RecordFileName(13)), "WORD13");
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{RecordFileName(13), RecordFileName(13) + ".part"}));
}

TEST_F(ZClosureWireTest, ClosureSendsTheCloseThenAsksForItsRecord) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/13/"); });
  EXPECT_EQ(AutoGetZ(kPort, Folder().c_str()), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (std::vector<std::string>{"Z/", "x/0/0/", "Z/", "R/13/"}));
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{RecordFileName(13)});
  EXPECT_EQ(ReadWholeFile(Folder() + RecordFileName(13)), "WORD13");
}

// The closure's answer never came: the device's count of closures says whether the day was
// closed. Closed, it is filed as any closure; not closed, the link's failure is the result and
// closing again is safe.
TEST_F(ZClosureWireTest, AClosureWhoseAnswerWasLostIsFiledWhenTheDeviceCountsIt) {
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "closed" : "not closed");
    const std::string folder = NewFolder(counted ? "closed" : "open");
    NewDevice();
    peer().Run([counted](PtyPeer &p) {
      p.ServeExchange(Reply(0, "12/0/0/0/"));  // "Z/": 12 closures before this one
      p.AcceptCommand(3000);                  // "x/0/0/", never answered
      const std::string last = counted ? "13/0/0/0/" : "12/0/0/0/";
      PlayDevice(p, [&](const std::string &c) { return c == "Z/" ? Reply(0, last) : Reply(0, Record(13)); },
                 counted ? "R/13/" : "Z/");
    });
    const ResultCode result = AutoGetZ(kPort, folder.c_str());
    peer().Join();
    if (counted) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(peer().commands(), (std::vector<std::string>{"Z/", "x/0/0/", "Z/", "R/13/"}));
      EXPECT_EQ(ReadWholeFile(folder + RecordFileName(13)), "WORD13");
    } else {
      EXPECT_EQ(result, result::kNoReplyStart);
      EXPECT_EQ(peer().commands(), (std::vector<std::string>{"Z/", "x/0/0/", "Z/"}));
      EXPECT_TRUE(FolderEntries(folder).empty());
    }
  }
}

// Texts of a closure record that cannot be part of a file name; the record's other words are
// those of Record(13).
struct UnsafeRecord {
  const char *why;
  std::string record;
};

std::vector<UnsafeRecord> UnsafeRecords() {
  std::vector<UnsafeRecord> records = {
      {"serial ..", "13/4/050104/090703/WORD/../"},
      {"drive", "13/4/050104/090703/WORD/C:KRV/"},
      {"backslash", "13/4/050104/090703/WORD/..\\KRV/"},
      {"control byte", "13/4/050104/090703/WORD/KR\x01V/"},
      {"date of 5 characters", "13/4/50104/090703/WORD/KRV1/"},
      {"DEL in the time", "13/4/050104/09\x7F" "703/WORD/KRV1/"},
  };
  // Characters Windows refuses in names; '*' and '?' would make the search for an existing
  // Z file find another one.
  for (const char c : std::string("*?<>|\"")) {
    records.push_back({"Windows character in the serial", std::string("13/4/050104/090703/WORD/KR") + c + "V/"});
    records.push_back({"Windows character in the time", std::string("13/4/050104/09") + c + "703/WORD/KRV1/"});
  }
  return records;
}

// AutoCheckZReport closes nothing: a record that cannot name its Z file is refused with a
// message and 1003, and nothing is written.
TEST_F(ZClosureWireTest, CheckRefusesRecordTextsThatAreNoPlainNames) {
  std::vector<UnsafeRecord> records = UnsafeRecords();
  records.push_back({"no serial", "13/4/050104/090703/WORD/"});
  for (const UnsafeRecord &r : records) {
    SCOPED_TRACE(r.why);
    boxes_->clear();
    const std::string text = r.record;
    peer().Run([text](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13([text](int) { return text; }), "R/13/"); });
    EXPECT_EQ(AutoCheckZReport(kPort, Folder().c_str(), 1), 1003);
    peer().Join();
    ASSERT_EQ(boxes_->size(), 1u);
    EXPECT_EQ((*boxes_)[0].text, "Device reply cannot name an archive file");
    EXPECT_TRUE(FolderEntries(Folder()).empty());
  }
}

// Once "x/0/0/" has closed the day, a record that cannot name the Z file still has its closure
// word kept, under a name the archive never takes for a Z file or a document; the result says
// the day was closed but not filed as it should be.
TEST_F(ZClosureWireTest, ClosureWhoseRecordCannotNameItsFileKeepsTheWordAside) {
  const std::vector<UnsafeRecord> records = UnsafeRecords();
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].why);
    boxes_->clear();
    const std::string folder = NewFolder(std::to_string(i));
    const std::string text = records[i].record;
    NewDevice();
    peer().Run([text](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13([text](int) { return text; }), "R/13/"); });
    EXPECT_EQ(AutoGetZ(kPort, folder.c_str()), 1005);
    peer().Join();
    EXPECT_EQ(peer().commands(), (std::vector<std::string>{"Z/", "x/0/0/", "Z/", "R/13/"}));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Z0013_c.unfiled"});
    EXPECT_EQ(ReadWholeFile(folder + "Z0013_c.unfiled"), "WORD");
    ASSERT_EQ(boxes_->size(), 1u);
    EXPECT_NE((*boxes_)[0].text.find("The day is closed"), std::string::npos) << (*boxes_)[0].text;
    EXPECT_EQ((*boxes_)[0].caption, folder + "Z0013_c.unfiled");
  }

  // A word kept aside earlier stays as it is; the next one takes a free name.
  const std::string folder = Folder() + "0/";
  const std::string text = records[0].record;
  peer().Run([text](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13([text](int) { return text; }), "R/13/"); });
  EXPECT_EQ(AutoGetZ(kPort, folder.c_str()), 1005);
  peer().Join();
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"Z0013.1_c.unfiled", "Z0013_c.unfiled"}));
  EXPECT_EQ(ReadWholeFile(folder + "Z0013.1_c.unfiled"), "WORD");
}

// After "x/0/0/" the day is closed whatever follows: no later failure may come back as a code a
// till takes for "nothing happened" and answers by closing the day again.
TEST_F(ZClosureWireTest, EveryFailureAfterTheClosureIs1005AndTheDayIsClosedOnce) {
  const std::string word256(256, 'W');
  const struct {
    const char *why;
    DeviceAnswer answer;
    std::string until;  // the device falls silent after answering this
    std::vector<std::string> commands;
  } cases[] = {
      {"Z/ refused", [](const std::string &c) { return c == "Z/" ? Reply(5) : Reply(0); }, "Z/", {"x/0/0/", "Z/"}},
      {"Z/ unanswered", [](const std::string &) { return Reply(0); }, "x/0/0/", {"x/0/0/"}},
      {"Z/ without a number", [](const std::string &c) { return c == "Z/" ? Reply(0, "/0/0/0/") : Reply(0); }, "Z/",
       {"x/0/0/", "Z/"}},
      {"Z/ beyond the device's range",
       [](const std::string &c) { return c == "Z/" ? Reply(0, "32768/0/0/0/") : Reply(0); }, "Z/", {"x/0/0/", "Z/"}},
      {"R/ refused",
       [](const std::string &c) { return c == "Z/" ? Reply(0, "13/0/0/0/") : c == "R/13/" ? Reply(5) : Reply(0); },
       "R/13/", {"x/0/0/", "Z/", "R/13/"}},
      {"R/ unanswered", ClosuresUpTo13(Record), "Z/", {"x/0/0/", "Z/"}},
      {"record without its serial", ClosuresUpTo13([](int) { return std::string("13/4/050104/090703/WORD/"); }), "R/13/",
       {"x/0/0/", "Z/", "R/13/"}},
      {"record with a word over the bound",
       ClosuresUpTo13([word256](int) { return "13/4/050104/090703/" + word256 + "/KRV1/"; }), "R/13/",
       {"x/0/0/", "Z/", "R/13/"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    boxes_->clear();
    NewDevice();
    const DeviceAnswer answer = c.answer;
    const std::string until = c.until;
    peer().Run([answer, until](PtyPeer &p) {
      // Before the closure the device counts 12 closures, as any device would.
      int asked = 0;
      const DeviceAnswer device = [&](const std::string &command) {
        return command == "Z/" && asked++ == 0 ? Reply(0, "12/0/0/0/") : answer(command);
      };
      PlayDevice(p, device, until, 1500, until == "Z/" ? 2 : 1);
    });
    EXPECT_EQ(AutoGetZ(kPort, Folder().c_str()), 1005);
    peer().Join();
    // Whatever the host tried, the peer read only these commands: the closure went out once.
    std::vector<std::string> expected{"Z/"};
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    EXPECT_EQ(peer().commands(), expected);
    EXPECT_TRUE(FolderEntries(Folder()).empty());
    ASSERT_EQ(boxes_->size(), 1u);
    EXPECT_NE((*boxes_)[0].text.find("The day is closed"), std::string::npos) << (*boxes_)[0].text;
    EXPECT_NE((*boxes_)[0].text.find("AutoCheckZReport"), std::string::npos) << (*boxes_)[0].text;
  }
}

// The box the system defines for a Z file that cannot be created stays; the result tells whether
// the call closed the day (AutoGetZ: 1005) or closed nothing (AutoCheckZReport: 1006).
TEST_F(ZClosureWireTest, ZFileThatCannotBeCreatedIsReported) {
  // The folder's place is taken by a file: neither the folder nor the Z file can be made.
  const std::string blocked = folder_.path() + "/blocked";
  WriteWholeFile(blocked, "a file");
  const struct {
    const char *name;
    std::function<uint16_t()> call;
    uint16_t code;
  } calls[] = {
      {"AutoGetZ", [&] { return AutoGetZ(kPort, blocked.c_str()); }, 1005},
      {"AutoCheckZReport", [&] { return AutoCheckZReport(kPort, blocked.c_str(), 1); }, 1006},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.name);
    boxes_->clear();
    peer().Run([](PtyPeer &p) { PlayDevice(p, ClosuresUpTo13(Record), "R/13/"); });
    EXPECT_EQ(c.call(), c.code);
    peer().Join();
    ASSERT_EQ(boxes_->size(), 1u);
    EXPECT_EQ((*boxes_)[0].text, "Cannot open 'Z' file for write");
    EXPECT_EQ((*boxes_)[0].caption, blocked + "/" + RecordFileName(13));
    EXPECT_EQ(ReadWholeFile(blocked), "a file");
  }
}

// The last closed Z names folders and bounds the walk over closures: a "Z/" reply that does not
// start with a closure number the device can hold (signed 16 bits) is refused before anything
// else is asked, the same way by every export that reads it.
TEST_F(ZClosureWireTest, LastClosedZWithoutANumberInRangeIsRefused) {
  const char *replies[] = {"2147483647/0/0/0/", "32768/0/0/0/", "99999999999999999999/0/0/0/", "-1/0/0/0/",
                           "/13/0/0/0/", "", "X13/0/0/0/"};
  const struct {
    const char *name;
    std::function<uint16_t()> call;
  } calls[] = {
      {"AutoCheckZReport", [this] { return AutoCheckZReport(kPort, Folder().c_str(), 1); }},
      {"AutoSignerRecover", [this] { return AutoSignerRecover(kPort, Folder().c_str()); }},
  };
  WriteWholeFile(NewFolder("Z0001") + "KRV104010500010001_a.txt", "DOCUMENT");
  for (const char *reply : replies) {
    for (const auto &c : calls) {
      SCOPED_TRACE(std::string(c.name) + " after Z/ " + reply);
      boxes_->clear();
      NewDevice();
      const std::string text = reply;
      peer().Run([text](PtyPeer &p) {
        PlayDevice(p, [text](const std::string &) { return Reply(0, text); }, "Z/");
      });
      EXPECT_EQ(c.call(), 1003);
      peer().Join();
      EXPECT_EQ(peer().commands(), std::vector<std::string>{"Z/"});
      ASSERT_EQ(boxes_->size(), 1u);
      EXPECT_EQ((*boxes_)[0].text, "Device reply cannot name an archive file");
    }
  }
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Z0001"});

  // The last closure the device can hold is filed like any other.
  NewDevice();
  peer().Run([](PtyPeer &p) {
    PlayDevice(p,
               [](const std::string &c) {
                 return c == "Z/" ? Reply(0, "32767/0/0/0/") : Reply(0, "32767/4/050104/090703/LAST/KRV1/");
               },
               "R/32767/");
  });
  EXPECT_EQ(AutoCheckZReport(kPort, Folder().c_str(), 0), 0);
  peer().Join();
  EXPECT_EQ(peer().commands(), (std::vector<std::string>{"Z/", "R/32767/"}));
  EXPECT_EQ(ReadWholeFile(Folder() + "KRV1040105090732767_c.txt"), "LAST");
}

// A closure word is filed whole, however long, up to the bound of a record's word; a record
// with a longer word is refused, never filed with its word cut short.
TEST_F(ZClosureWireTest, ClosureWordsAreFiledWholeOrRefused) {
  const struct {
    std::size_t length;
    uint16_t code;
  } cases[] = {{150, 0}, {255, 0}, {256, 1003}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    boxes_->clear();
    const std::string folder = NewFolder(std::to_string(c.length));
    const std::string word(c.length, 'W');
    peer().Run([word](PtyPeer &p) {
      PlayDevice(p, ClosuresUpTo13([word](int) { return "13/4/050104/090703/" + word + "/KRV1/"; }), "R/13/");
    });
    EXPECT_EQ(AutoCheckZReport(kPort, folder.c_str(), 0), c.code);
    peer().Join();
    if (c.code == 0) {
      EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{RecordFileName(13)});
      EXPECT_EQ(ReadWholeFile(folder + RecordFileName(13)), word);
      EXPECT_TRUE(boxes_->empty());
    } else {
      EXPECT_TRUE(FolderEntries(folder).empty());
      ASSERT_EQ(boxes_->size(), 1u);
      EXPECT_EQ((*boxes_)[0].text, "Device reply cannot name an archive file");
    }
  }
  // A long serial is a whole name part too: the Z file's name carries all of it.
  const std::string serial(120, 'S');
  peer().Run([serial](PtyPeer &p) {
    PlayDevice(p, ClosuresUpTo13([serial](int) { return "13/4/050104/090703/WORD/" + serial + "/"; }), "R/13/");
  });
  EXPECT_EQ(AutoGetZ(kPort, Folder().c_str()), 0);
  peer().Join();
  EXPECT_EQ(ReadWholeFile(Folder() + serial + "04010509070013_c.txt"), "WORD");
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
