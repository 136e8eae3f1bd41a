/*
 * Checks timestamp texts, clock units and the named timers. The timers outlive a single test, so
 * the tests use different names to keep their sums and marks apart.
 */
#include "common/utility/time_utility.h"

#include <thread>

#include <gtest/gtest.h>

namespace tavri {
namespace {

TEST(TimeToString, FormatsUtcPlusOffset) {
  EXPECT_EQ(TimeToString(0, 8), "19700101_080000");
  EXPECT_EQ(TimeToString(0, 0), "19700101_000000");
  // 951782400 is midnight of 29 February 2000, and 3723 seconds are 1 h 2 min 3 s.
  EXPECT_EQ(TimeToString(951782400 + 3723, 0), "20000229_010203");  // leap day
  EXPECT_EQ(TimeToString(1767225599, 8), "20260101_075959");
}

TEST(Clocks, AgreeWithEachOther) {
  const int64_t micros = GetCurrentTimeInMicroseconds();
  const double seconds = GetCurrentTimeInSeconds();
  // The bound is 1.6e9 seconds in microseconds; a count in milliseconds would fall far below it.
  EXPECT_GT(micros, int64_t(1600000000) * 1000000);
  EXPECT_NEAR(seconds, double(micros) * 1e-6, 5.0);
  EXPECT_GE(GetCurrentYear(), 2020);
}

TEST(Timers, ElapsedSecondsAndAverages) {
  const TimePoint start = GetCurrentTime();
  EXPECT_DOUBLE_EQ(GetElapsedSeconds(start, start + std::chrono::microseconds(1500000)), 1.5);

  EXPECT_DOUBLE_EQ(AddTimeAndAverage("avg", 0.0), 0.0);
  EXPECT_DOUBLE_EQ(AddTimeAndAverage("avg", -1.0), 0.0);
  EXPECT_DOUBLE_EQ(AddTimeAndAverage("avg", 2.0), 2.0);
  EXPECT_DOUBLE_EQ(AddTimeAndAverage("avg", 4.0), 3.0);
  // The average stays (2 + 4) / 2 = 3, because the zero is not counted.
  EXPECT_DOUBLE_EQ(AddTimeAndAverage("avg", 0.0), 3.0);
}

TEST(Timers, MarkMeasuresSincePreviousMark) {
  double elapsed = -1;
  EXPECT_EQ(MarkTimer("mark", &elapsed), 0);
  EXPECT_EQ(elapsed, 0.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(MarkTimer("mark", &elapsed), 0);
  EXPECT_GE(elapsed, 0.019);
  EXPECT_LT(elapsed, 10.0);
}

// Four threads contend for one name. Intervals may be cut short by other threads' marks, or be 0,
// so the check asks for no exact average.
TEST(Timers, StartAndStopFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        StartTimer("shared");
        StopTimer("shared");
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_GE(AddTimeAndAverage("shared", 0.0), 0.0);
}

}  // namespace
}  // namespace tavri
