// RFLM: the device's line report delivered line by line to the caller's window.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "fixtures/library_fixture.h"

namespace korvane::testing {
namespace {

std::vector<std::pair<void *, std::string>> g_texts;

void CaptureText(void *window, const char *text) { g_texts.emplace_back(window, text); }

class LineReportTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_texts.clear();
    KorvaneSetWindowTextHandler(&CaptureText);
  }
  // The device's side: each reply served in turn, status and fields.
  void Script(std::vector<std::pair<int, std::string>> replies) {
    peer().Run([replies = std::move(replies)](PtyPeer &p) {
      for (const auto &[status, fields] : replies) p.ServeExchange(Reply(status, fields));
    });
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto &[window, text] : g_texts) {
      EXPECT_EQ(window, kWindow);
      texts.push_back(text);
    }
    return texts;
  }
  void *const kWindow = reinterpret_cast<void *>(0x1234);
};

TEST_F(LineReportTest, EveryShownLineIsFollowedByAnEmptyText) {
  Script({{0, "FISCAL REPORT/"}, {0, "1/"}, {0, "4/LINE ONE/"}, {0, "2/"}, {0, "4/LINE ONE/"}, {0, "3/END/"}});
  EXPECT_EQ(RFLM(kPort, kWindow), 0);
  peer().Join();
  const std::vector<std::string> expected = {"FISCAL REPORT@", "4/LINE ONE", "", "4/LINE ONE", "", "3/END", ""};
  EXPECT_EQ(Texts(), expected);
  const std::vector<std::string> commands = {"A/", "Q/", "Q/", "Q/", "Q/", "Q/"};
  EXPECT_EQ(peer().commands(), commands);
}

TEST_F(LineReportTest, PolledLinesOfType1And2AreNotShown) {
  Script({{0, "NAME/"}, {0, "1/"}, {0, "1/"}, {0, "3/"}});
  EXPECT_EQ(RFLM(kPort, kWindow), 0);
  peer().Join();
  const std::vector<std::string> expected = {"NAME@", "3", ""};
  EXPECT_EQ(Texts(), expected);
}

TEST_F(LineReportTest, FailedStartShowsNothingButThePollingRuns) {
  Script({{6, ""}, {0, "5/A LINE/"}, {0, "3/"}});
  EXPECT_EQ(RFLM(kPort, kWindow), 0);
  peer().Join();
  const std::vector<std::string> expected = {"5/A LINE", "", "3", ""};
  EXPECT_EQ(Texts(), expected);
}

TEST_F(LineReportTest, AFailingLineEndsTheListingWithItsCode) {
  Script({{0, "NAME/"}, {0, "4/FIRST/"}, {25, ""}});
  EXPECT_EQ(RFLM(kPort, kWindow), 25);
  peer().Join();
  const std::vector<std::string> expected = {"NAME@", "4/FIRST", ""};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(peer().commands().size(), 3u);
}

TEST_F(LineReportTest, DeadLineEndsTheListingWithTheLinkCode) {
  peer().Run([](PtyPeer &p) {
    p.ServeExchange(Reply(0, "NAME/"));
    p.ServeExchange(Reply(0, "4/ONLY/"));
    p.CloseMaster();
  });
  EXPECT_EQ(RFLM(kPort, kWindow), result::kEnquiryNotAcknowledged);
  peer().Join();
  const std::vector<std::string> expected = {"NAME@", "4/ONLY", ""};
  EXPECT_EQ(Texts(), expected);
}

// A device that never sends the last line is given up on at the report's bound (its lines
// or its time), and the listing it left unfinished is not reported as done.
TEST_F(LineReportTest, ReportWithoutALastLineStopsAtItsBoundUnfinished) {
  const struct {
    const char *name;
    long rounds;
    uint32_t time_ms;
    int lines_asked;  // "Q/" sent; -1: as many as the time allowed
  } bounds[] = {
      {"lines", 4, 600000, 4},
      {"time already used", 100000, 0, 0},
      // So many lines that only the time can end it.
      {"time", 1000000000, 300, -1},
  };
  for (const auto &b : bounds) {
    g_texts.clear();
    MutableTiming().report_line_rounds = b.rounds;
    MutableTiming().report_time_ms = b.time_ms;
    const std::size_t before = peer().commands().size();
    // The device answers every line, and no line is its last.
    peer().Run([](PtyPeer &p) {
      p.ServeExchange(Reply(0, "NAME/"));
      for (int i = 0; p.ServeExchange(Reply(0, i % 2 ? "1/" : "4/LINE/"), 1000); ++i) {
      }
    });
    EXPECT_EQ(RFLM(kPort, kWindow), result::kReportUnfinished) << b.name;
    peer().Join();
    const std::vector<std::string> all = peer().commands();
    const std::vector<std::string> commands(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(commands.empty()) << b.name;
    EXPECT_EQ(commands[0], "A/") << b.name;
    const std::size_t asked = commands.size() - 1;
    if (b.lines_asked >= 0) {
      EXPECT_EQ(asked, static_cast<std::size_t>(b.lines_asked)) << b.name;
    }
    // Lines shown before the bound stay shown, each followed by its empty text.
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1 + 2 * ((asked + 1) / 2)) << b.name;
    EXPECT_EQ(texts[0], "NAME@") << b.name;
  }
}

TEST_F(LineReportTest, WithoutAHandlerTheLinesGoNowhere) {
  KorvaneSetWindowTextHandler(nullptr);
  Script({{0, "NAME/"}, {0, "3/"}});
  EXPECT_EQ(RFLM(kPort, kWindow), 0);
  peer().Join();
  EXPECT_TRUE(g_texts.empty());
}

}  // namespace
}  // namespace korvane::testing
