// Two threads calling the library at once, each with a scripted device of its own.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"

namespace korvane::testing {
namespace {

using ThreadsTest = LibraryTest;

// Enough calls that, without the lock, one call of each thread meets the other almost every run.
constexpr int kCalls = 1000;

// The device on `port` answers its k-th "Z/" with the numbers port, k, 7, 8.
void ServeNumbered(PtyPeer &p, int port) {
  for (int k = 0; k < kCalls; ++k) {
    const auto command = p.ServeExchange(Reply(0, std::to_string(port) + "/" + std::to_string(k) + "/7/8/"), 5000);
    ASSERT_EQ(command, "Z/") << "port " << port << " call " << k;
  }
}

TEST_F(ThreadsTest, TwoThreadsOnTheirOwnPortsEachGetTheirOwnDevicesAnswers) {
  PtyPeer second;
  KorvaneSetPortPath(2, second.path().c_str());
  peer().Run([](PtyPeer &p) { ServeNumbered(p, 1); });
  second.Run([](PtyPeer &p) { ServeNumbered(p, 2); });

  std::latch start(2);
  auto caller = [&start](int16_t port, std::vector<std::string> *wrong) {
    start.arrive_and_wait();
    for (int k = 0; k < kCalls; ++k) {
      int32_t n[4] = {-1, -1, -1, -1};
      const uint16_t code = LastZ(port, &n[0], &n[1], &n[2], &n[3]);
      if (code != 0 || n[0] != port || n[1] != k || n[2] != 7 || n[3] != 8)
        wrong->push_back("call " + std::to_string(k) + ": code " + std::to_string(code) + ", numbers " +
                         std::to_string(n[0]) + " " + std::to_string(n[1]));
      if (!wrong->empty()) return;  // the device's script is out of step from here on
    }
  };
  std::vector<std::string> wrong_1, wrong_2;
  std::thread one(caller, int16_t{1}, &wrong_1);
  std::thread two(caller, int16_t{2}, &wrong_2);
  one.join();
  two.join();
  peer().Join();
  second.Join();
  EXPECT_TRUE(wrong_1.empty()) << "port 1, " << wrong_1.front();
  EXPECT_TRUE(wrong_2.empty()) << "port 2, " << wrong_2.front();
}

}  // namespace
}  // namespace korvane::testing
