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

TEST_F(LineReportTest, WithoutAHandlerTheLinesGoNowhere) {
  KorvaneSetWindowTextHandler(nullptr);
  Script({{0, "NAME/"}, {0, "3/"}});
  EXPECT_EQ(RFLM(kPort, kWindow), 0);
  peer().Join();
  EXPECT_TRUE(g_texts.empty());
}

}  // namespace
}  // namespace korvane::testing
