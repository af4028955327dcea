// The device's line report copied into <name>_a.txt (its lines) and <name>_b.txt (its last
// line), over the serial line whatever link is chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/cp1253_text.h"
#include "z_fixture.h"

namespace korvane::testing {
namespace {

using ReportExport = uint16_t (*)(int16_t, const char *);

struct ReportForm {
  const char *name;
  ReportExport call;
  std::vector<std::string> before;  // commands before the first "Q/"
  std::vector<std::string> after;   // commands after the last one
  bool end_box;                     // "END Z REPORT" closes the report
};

const ReportForm kForms[] = {
    {"ADHMEZReport", &ADHMEZReport, {"A/"}, {"x/2/0/"}, true},
    {"OrvoZReportJ", &OrvoZReportJ, {"x/2/1/1/1/", "A/"}, {"}/"}, false},
};

// A device whose "A/" answers name_fields and whose "Q/" answers the typed lines in turn.
DeviceAnswer ReportDevice(std::string name_fields, std::vector<std::string> lines) {
  auto next = std::make_shared<std::size_t>(0);
  return [=](const std::string &command) {
    if (command == "A/") return Reply(0, name_fields);
    if (command == "Q/") return *next < lines.size() ? Reply(0, lines[(*next)++] + "/") : Reply(13);
    return Reply(0);
  };
}

class ReportFilesTest : public WireTest {
 protected:
  // Runs the export against the scripted device; returns its result.
  uint16_t Run(const ReportForm &form, const DeviceAnswer &device, const std::string &folder) {
    const std::string last = form.after.back();
    peer().Run([device, last](PtyPeer &p) { PlayDevice(p, device, last, 800); });
    const uint16_t code = form.call(kPort, folder.c_str());
    peer().Join();
    return code;
  }
  // The commands the device received since the last call of this.
  std::vector<std::string> NewCommands() {
    const std::vector<std::string> all = peer().commands();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::size_t seen_ = 0;
  std::vector<std::string> Expected(const ReportForm &form, int lines) {
    std::vector<std::string> commands = form.before;
    commands.insert(commands.end(), static_cast<std::size_t>(lines), "Q/");
    commands.insert(commands.end(), form.after.begin(), form.after.end());
    return commands;
  }
};

TEST_F(ReportFilesTest, LinesGoToTheTextFileAndTheLastLineToTheSignatureFile) {
  const std::string greek = text::Cp1253<"ΣΥΝΟΛΟ ΗΜΕΡΑΣ">();
  const std::string long_text(70, 'X');
  const std::vector<std::string> lines = {"1/",       "0/Z REPORT", "2/", "4/" + greek, "0/" + long_text,
                                          "0/", "3/SIGNATURE 0401050907 0001"};
  for (const ReportForm &form : kForms) {
    boxes_->clear();
    const std::string folder = folder_.path() + "/" + form.name;  // no separator at its end
    ASSERT_EQ(Run(form, ReportDevice("01/REPORT7/", lines), folder), 0) << form.name;
    EXPECT_EQ(NewCommands(), Expected(form, 7)) << form.name;
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"REPORT7_a.txt", "REPORT7_b.txt"})) << form.name;
    // A typed line is cut after 60 characters: 58 of text.
    EXPECT_EQ(ReadWholeFile(folder + "/REPORT7_a.txt"),
              "Z REPORT\r\n" + greek + "\r\n" + std::string(58, 'X') + "\r\n\r\n")
        << form.name;
    EXPECT_EQ(ReadWholeFile(folder + "/REPORT7_b.txt"), "SIGNATURE 0401050907 0001") << form.name;
    if (form.end_box) {
      ASSERT_EQ(boxes_->size(), 1u);
      EXPECT_EQ((*boxes_)[0].text, "END Z REPORT");
      EXPECT_EQ((*boxes_)[0].caption, "ZREPORT");
    } else {
      EXPECT_TRUE(boxes_->empty()) << form.name;
    }
  }
}

// The name is the text after the reply's first "/" (ADHMEZReport) or after its first three
// characters (OrvoZReportJ); a reply without one gives the empty name, which the system allows.
TEST_F(ReportFilesTest, ReportWithoutANameIsFiledAsItsFolderAlone) {
  const struct {
    const ReportForm &form;
    std::string name_fields;
  } cases[] = {{kForms[0], "NONAME/"}, {kForms[1], "01/"}};
  for (const auto &c : cases) {
    const std::string folder = folder_.path() + "/" + c.form.name + "/";
    ASSERT_EQ(Run(c.form, ReportDevice(c.name_fields, {"3/ONLY LINE"}), folder), 0) << c.form.name;
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"_a.txt", "_b.txt"})) << c.form.name;
    EXPECT_EQ(ReadWholeFile(folder + "_a.txt"), "") << c.form.name;
    EXPECT_EQ(ReadWholeFile(folder + "_b.txt"), "ONLY LINE") << c.form.name;
  }
}

TEST_F(ReportFilesTest, NamesThatLeaveTheFolderWriteNothing) {
  const char *names[] = {"01/../", "01/..\\x/", "01/C:x/", "01/A\x01Z/"};
  for (const ReportForm &form : kForms) {
    for (const char *name : names) {
      boxes_->clear();
      const std::string folder = folder_.path() + "/" + form.name + "/";
      std::filesystem::create_directory(folder);
      const std::string last = form.before.back();  // nothing after the name
      peer().Run([name, last](PtyPeer &p) { PlayDevice(p, ReportDevice(name, {"3/X"}), last, 300); });
      EXPECT_EQ(form.call(kPort, folder.c_str()), 1003) << form.name << " " << name;
      peer().Join();
      EXPECT_EQ(NewCommands(), form.before) << form.name;
      EXPECT_EQ(boxes_->size(), 1u) << form.name << " " << name;
      EXPECT_TRUE(FolderEntries(folder).empty()) << form.name << " " << name;
    }
  }
}

TEST_F(ReportFilesTest, BothTalkOverTheSerialLineInNetworkMode) {
  // Nothing listens at the address: a request over the network would fail.
  ConnType(1, "127.0.71.250");
  for (const ReportForm &form : kForms) {
    const std::string folder = folder_.path() + "/" + form.name;
    EXPECT_EQ(Run(form, ReportDevice("01/R/", {"0/LINE", "3/END"}), folder), 0) << form.name;
    EXPECT_EQ(NewCommands(), Expected(form, 2)) << form.name;
    EXPECT_EQ(ReadWholeFile(folder + "/R_a.txt"), "LINE\r\n") << form.name;
  }
}

// A report that stops before its last line keeps the lines so far, says so in a box, and is
// never reported as done: a refused line gives its code; a device that goes on without a last
// line is given up on at the report's bound (its lines or its time) with 1008.
TEST_F(ReportFilesTest, ReportThatDoesNotFinishKeepsTheLinesSoFarAndIsNoSuccess) {
  const struct {
    const char *name;
    long rounds;
    uint32_t time_ms;
    uint16_t code;
    int lines_asked;
    const char *text_file;
  } stops[] = {
      {"third line refused", 100000, 600000, 13, 3, "ONE\r\nTWO\r\n"},
      {"line bound", 2, 600000, result::kReportUnfinished, 2, "ONE\r\nTWO\r\n"},
      {"time already used", 100000, 0, result::kReportUnfinished, 0, ""},
  };
  for (const ReportForm &form : kForms) {
    for (const auto &stop : stops) {
      boxes_->clear();
      MutableTiming().report_line_rounds = stop.rounds;
      MutableTiming().report_time_ms = stop.time_ms;
      const std::string folder = folder_.path() + "/" + form.name + std::to_string(&stop - stops) + "/";
      EXPECT_EQ(Run(form, ReportDevice("01/CUT/", {"0/ONE", "0/TWO"}), folder), stop.code)
          << form.name << ", " << stop.name;
      std::vector<std::string> commands = form.before;
      commands.insert(commands.end(), static_cast<std::size_t>(stop.lines_asked), "Q/");
      EXPECT_EQ(NewCommands(), commands) << form.name << ", " << stop.name;
      ASSERT_EQ(boxes_->size(), 1u) << form.name << ", " << stop.name;
      EXPECT_EQ((*boxes_)[0].text, "Error writing line in '_a.txt' file");
      EXPECT_EQ((*boxes_)[0].caption, "Error");
      EXPECT_EQ(ReadWholeFile(folder + "CUT_a.txt"), stop.text_file) << form.name << ", " << stop.name;
      EXPECT_EQ(ReadWholeFile(folder + "CUT_b.txt"), "") << form.name << ", " << stop.name;
    }
  }
}

// A report file that cannot be created (something else holds its name: a folder, or a link that
// would send the report into another file) stops the report before its lines, with the
// system's box and 1006 rather than a success; the link's target is never touched.
TEST_F(ReportFilesTest, ReportFileThatCannotBeCreatedGives1006) {
  const std::string victim = folder_.path() + "/victim";
  WriteWholeFile(victim, "precious");
  const struct {
    const char *blocked;
    const char *box;
    bool link;
  } cases[] = {
      {"R_a.txt", "Error creating '_a.txt' file", false},
      {"R_b.txt", "Error creating '_b.txt' file", false},
      {"R_a.txt", "Error creating '_a.txt' file", true},
      {"R_b.txt", "Error creating '_b.txt' file", true},
  };
  for (const ReportForm &form : kForms) {
    for (const auto &c : cases) {
      boxes_->clear();
      const std::string folder = folder_.path() + "/" + form.name + std::to_string(&c - cases) + "/";
      if (c.link) {
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(victim, folder + c.blocked);
      } else {
        std::filesystem::create_directories(folder + c.blocked);
      }
      EXPECT_EQ(Run(form, ReportDevice("01/R/", {"0/LINE", "3/END"}), folder), result::kArchiveUnavailable)
          << form.name << ", " << c.blocked;
      EXPECT_EQ(NewCommands(), form.before) << form.name << ", " << c.blocked;
      ASSERT_EQ(boxes_->size(), 1u) << form.name << ", " << c.blocked;
      EXPECT_EQ((*boxes_)[0].text, c.box);
      EXPECT_EQ((*boxes_)[0].caption, "Error");
      EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{c.blocked});
    }
  }
  EXPECT_EQ(ReadWholeFile(victim), "precious");
}

// A report of a name that exists replaces it whole; a hard link under that name keeps the other
// file's bytes, since the archive never empties a file it did not make.
TEST_F(ReportFilesTest, AnEarlierReportIsReplacedAndAnotherFileNeverEmptied) {
  const std::string folder = folder_.path() + "/again/";
  const std::string other = folder_.path() + "/other";
  std::filesystem::create_directories(folder);
  WriteWholeFile(other, "another file");
  std::filesystem::create_hard_link(other, folder + "R_a.txt");
  WriteWholeFile(folder + "R_b.txt", "EARLIER");
  EXPECT_EQ(Run(kForms[0], ReportDevice("01/R/", {"0/LINE", "3/END"}), folder), 0);
  EXPECT_EQ(ReadWholeFile(folder + "R_a.txt"), "LINE\r\n");
  EXPECT_EQ(ReadWholeFile(folder + "R_b.txt"), "END");
  EXPECT_EQ(ReadWholeFile(other), "another file");
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"R_a.txt", "R_b.txt"}));
}

// The commands around the lines ("x/2/0/" after them, "x/2/1/1/1/" before them, "}/" to close)
// answer with their own code when the device refuses them; files already filed stay.
TEST_F(ReportFilesTest, RefusedCommandAroundTheLinesGivesItsCode) {
  const struct {
    const ReportForm &form;
    std::string refused;
    std::vector<std::string> commands;
    bool filed;
  } cases[] = {
      {kForms[0], "x/2/0/", {"A/", "Q/", "Q/", "x/2/0/"}, true},
      {kForms[1], "x/2/1/1/1/", {"x/2/1/1/1/"}, false},
      {kForms[1], "}/", {"x/2/1/1/1/", "A/", "Q/", "Q/", "}/"}, true},
  };
  for (const auto &c : cases) {
    boxes_->clear();
    const std::string folder = folder_.path() + "/" + c.form.name + std::to_string(&c - cases) + "/";
    const DeviceAnswer report = ReportDevice("01/R/", {"0/LINE", "3/END"});
    const std::string refused = c.refused;
    const DeviceAnswer device = [report, refused](const std::string &command) {
      return command == refused ? Reply(6) : report(command);
    };
    EXPECT_EQ(Run(c.form, device, folder), 6) << c.refused;
    EXPECT_EQ(NewCommands(), c.commands) << c.refused;
    EXPECT_TRUE(boxes_->empty()) << c.refused;  // not even "END Z REPORT"
    if (c.filed) {
      EXPECT_EQ(ReadWholeFile(folder + "R_a.txt"), "LINE\r\n") << c.refused;
      EXPECT_EQ(ReadWholeFile(folder + "R_b.txt"), "END") << c.refused;
    } else {
      EXPECT_TRUE(FolderEntries(folder).empty()) << c.refused;
    }
  }
}

TEST_F(ReportFilesTest, ReportThatDoesNotStartAnswers999) {
  peer().Run([](PtyPeer &p) { PlayDevice(p, [](const std::string &) { return Reply(25); }, "A/", 300); });
  EXPECT_EQ(ADHMEZReport(kPort, Folder().c_str()), 999);
  peer().Join();
  EXPECT_TRUE(FolderEntries(Folder()).empty());
}

// ---- against the virtual device ------------------------------------------------------------

struct WindowLines {
  std::vector<std::string> texts;
};

void KeepWindowText(void *window, const char *text) {
  static_cast<WindowLines *>(window)->texts.push_back(text);
}

class SerialDeviceReportTest : public DeviceTest {};

TEST_P(SerialDeviceReportTest, FilesHoldTheLinesTheDeviceReports) {
  StartDevice();
  ASSERT_EQ(GetReportXZ(port(), 0, 0), 0);
  const std::string folder = folder_.path() + "/reports";
  ASSERT_EQ(ADHMEZReport(port(), folder.c_str()), 0);

  // The same report as the device hands it to a window, line by line.
  WindowLines window;
  KorvaneSetWindowTextHandler(&KeepWindowText);
  ASSERT_EQ(RFLM(port(), &window), 0);
  KorvaneSetWindowTextHandler(nullptr);
  std::string lines, last;
  for (const std::string &text : window.texts) {
    if (text.size() < 2 || text[1] != '/') continue;  // the name, and the empty texts between lines
    if (text[0] == '3') last = text.substr(2);
    else lines += text.substr(2) + "\r\n";
  }
  const std::string name = std::string(kSerial) + kDeviceDate + kDeviceTime + "0001";
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{name + "_a.txt", name + "_b.txt"}));
  EXPECT_EQ(ReadWholeFile(folder + "/" + name + "_a.txt"), lines);
  EXPECT_EQ(ReadWholeFile(folder + "/" + name + "_b.txt"), last);
  EXPECT_FALSE(last.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, SerialDeviceReportTest, ::testing::Values(Link::kSerial), LinkName);

}  // namespace
}  // namespace korvane::testing
