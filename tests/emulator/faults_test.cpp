// Control lines as a person or a test types them.
#include <gtest/gtest.h>

#include <utility>

#include "emulator/faults.h"

namespace korvane::emu {
namespace {

// Each case applies one control line to a fresh ServerFaults and compares the whole struct, so a
// line that set its own field and also changed another would fail the equality check.
TEST(ControlLines, SetTheFaultTheyName) {
  struct Case {
    const char *line;
    ServerFaults expected;
  };
  // with builds an expected ServerFaults from its defaults plus the one change its setter lambda
  // makes; for "corrupt-every 3" that is all defaults except corrupt_every == 3.
  auto with = [](auto set) {
    ServerFaults f;
    set(f);
    return f;
  };
  // The last case has leading spaces, a tab and a trailing carriage return, so the parser must
  // strip surrounding whitespace and accept a tab between word and value.
  const Case cases[] = {
      {"refuse-enquiry on", with([](ServerFaults &f) { f.refuse_enquiry = true; })},
      {"ignore-enq 1", with([](ServerFaults &f) { f.ignore_enq = true; })},
      {"no-ack on", with([](ServerFaults &f) { f.no_ack = true; })},
      {"corrupt-every 3", with([](ServerFaults &f) { f.corrupt_every = 3; })},
      {"pause-in-frame 700", with([](ServerFaults &f) { f.pause_in_frame_ms = 700; })},
      {"drop-every 2", with([](ServerFaults &f) { f.drop_every = 2; })},
      {"nak-every 2", with([](ServerFaults &f) { f.nak_every = 2; })},
      {"rst-every 4", with([](ServerFaults &f) { f.rst_every = 4; })},
      {"  latency\t50\r", with([](ServerFaults &f) { f.latency_ms = 50; })},
  };
  for (const auto &c : cases) {
    ServerFaults faults;
    // Only the server-fault pointer is given and the four model callbacks stay empty, and every
    // one of these lines is still expected to answer "ok".
    EXPECT_EQ(ApplyControlLine(c.line, FaultTargets{&faults, {}, {}, {}, {}}), "ok") << c.line;
    EXPECT_EQ(faults, c.expected) << c.line;
  }
}

TEST(ControlLines, BadLinesChangeNothing) {
  const char *lines[] = {"",          "frobnicate on", "no-ack",          "no-ack maybe",  "corrupt-every -1",
                         "latency x", "latency 60001", "drop-every 2 3", "busy",          "busy 2x",
                         "clear now", "refuse 2",      "refuse 2 0",     "refuse 1 256",  "paper-out yes"};
  for (const char *line : lines) {
    ServerFaults faults;
    // nak_every starts at 5 as a marker: a bad line that was partly applied would change it or
    // corrupt_every, or call set_busy, and the checks below catch each of these.
    faults.nak_every = 5;
    int busy = -1;
    FaultTargets targets{&faults, {}, {}, {}, {}};
    targets.set_busy = [&](int n) { busy = n; };
    // The refusal and clear callbacks fail the test if reached, so lines such as "refuse 2 0",
    // "refuse 1 256" and "clear now" must be rejected before any model change.
    targets.set_refusal = [](int, int) { FAIL() << "refusal set"; };
    targets.clear_model = [] { FAIL() << "cleared"; };
    const std::string answer = ApplyControlLine(line, targets);
    // rfind with start position 0 can only match at the front, so this checks that the answer
    // begins with "error: ".
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << line << " -> " << answer;
    EXPECT_EQ(faults.nak_every, 5) << line;
    EXPECT_EQ(faults.corrupt_every, 0) << line;
    EXPECT_EQ(busy, -1) << line;
  }
}

TEST(ControlLines, ModelFaultsAndClearReachTheModel) {
  ServerFaults faults;
  faults.no_ack = true;
  faults.latency_ms = 20;
  int busy = 0;
  std::pair<int, int> refusal{0, 0};
  bool paper_out = false;
  bool model_cleared = false;
  const FaultTargets targets{&faults, [&](int n) { busy = n; }, [&](int n, int code) { refusal = {n, code}; },
                             [&](bool on) { paper_out = on; }, [&] { model_cleared = true; }};
  EXPECT_EQ(ApplyControlLine("busy 3", targets), "ok");
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(ApplyControlLine("refuse 2 25", targets), "ok");
  EXPECT_EQ(refusal, std::make_pair(2, 25));
  EXPECT_EQ(ApplyControlLine("paper-out on", targets), "ok");
  EXPECT_TRUE(paper_out);
  // The report lists only the server faults, in a fixed order, flags as on or off and counters as
  // numbers; the busy, refusal and paper-out values set above do not appear in it.
  EXPECT_EQ(ApplyControlLine("faults", targets),
            "refuse-enquiry off; ignore-enq off; no-ack on; corrupt-every 0; pause-in-frame 0; drop-every 0; "
            "nak-every 0; rst-every 0; latency 20");
  // "clear" must both reset every server fault, including no-ack and latency 20 set above, and
  // call the model's clear callback.
  EXPECT_EQ(ApplyControlLine("clear", targets), "ok");
  EXPECT_EQ(faults, ServerFaults{});
  EXPECT_TRUE(model_cleared);
}

TEST(ControlLines, EveryNthFiresOnTheNthOnly) {
  EveryNth counter;
  std::string fired;
  // With n = 3 the counter fires on calls 3 and 6 out of 7, giving "..x..x.", so it starts
  // counting again after each firing.
  for (int i = 0; i < 7; ++i) fired += counter.Next(3) ? 'x' : '.';
  EXPECT_EQ(fired, "..x..x.");
  EveryNth off;
  // A count of 0 means off: Next never fires.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(off.Next(0));
}

}  // namespace
}  // namespace korvane::emu
