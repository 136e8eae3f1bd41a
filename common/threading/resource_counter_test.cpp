/*
 * Pins down the round-robin order of loans, the wait when nothing is free, the refusal codes and
 * the give-back by the scoped guard. Calls that should wait run in a background task, which must
 * still be unfinished after a set time and must finish once an instance is released. The
 * concurrent test has many threads borrow at once, counts loans beyond a resource's instances, and
 * then checks that the whole stock is back.
 */
#include "common/threading/resource_counter.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/background.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace {

namespace st = status;
using test::Background;
using test::kBlockedFor;
using test::kReturnsWithin;

std::vector<int> AcquireTimes(ResourceCounter* counter, int times) {
  std::vector<int> indexes;
  for (int i = 0; i < times; ++i) indexes.push_back(counter->Acquire());
  return indexes;
}

TEST(ResourceCounterTest, ThreeSingleResourcesThenAFourthWaitsForARelease) {
  auto counter = std::make_shared<ResourceCounter>(3, 1);
  auto first = std::make_unique<ResourceGuard>(counter);
  auto second = std::make_unique<ResourceGuard>(counter);
  auto third = std::make_unique<ResourceGuard>(counter);
  EXPECT_EQ(first->GetIndex(), 0);
  EXPECT_EQ(second->GetIndex(), 1);
  EXPECT_EQ(third->GetIndex(), 2);
  int fourth = -1;
  {
    Background acquire([&] { fourth = counter->Acquire(); });
    EXPECT_FALSE(acquire.Finished(kBlockedFor));
    second.reset();
    ASSERT_TRUE(acquire.Finished(kReturnsWithin));
  }
  // The cursor stood at 2: it wraps to 0, which is still lent, and moves on to 1, the one just
  // freed.
  EXPECT_EQ(fourth, 1);
  EXPECT_EQ(counter->Release(fourth), st::kOk);
}

TEST(ResourceCounterTest, TwoResourcesOfTwoInstances) {
  ResourceCounter counter(2, 2);
  // Loans alternate instead of using up resource 0 first, because the cursor moves before each
  // loan.
  EXPECT_EQ(AcquireTimes(&counter, 4), (std::vector<int>{0, 1, 0, 1}));
  int fifth = -1;
  {
    Background acquire([&] { fifth = counter.Acquire(); });
    EXPECT_FALSE(acquire.Finished(kBlockedFor));
    ASSERT_EQ(counter.Release(0), st::kOk);
    ASSERT_TRUE(acquire.Finished(kReturnsWithin));
  }
  EXPECT_EQ(fifth, 0);
}

TEST(ResourceCounterTest, CursorMovesOnFromTheLastLoan) {
  ResourceCounter counter(2, 1);
  EXPECT_EQ(AcquireTimes(&counter, 2), (std::vector<int>{0, 1}));
  ASSERT_EQ(counter.Release(0), st::kOk);
  // From cursor 1 the search wraps to 0, the only free resource.
  EXPECT_EQ(counter.Acquire(), 0);

  // Returned loans do not reset the cursor: loans keep spreading.
  ResourceCounter spread(3, 1);
  // Picking the lowest free index would give 0 every time here, since each loan is returned before
  // the next.
  for (int expected : {0, 1, 2, 0, 1}) {
    const int index = spread.Acquire();
    EXPECT_EQ(index, expected);
    ASSERT_EQ(spread.Release(index), st::kOk);
  }
}

TEST(ResourceCounterTest, ReleaseRefusals) {
  ResourceCounter counter(2, 1);
  EXPECT_EQ(counter.Release(0), st::kResourceOverReleased);  // never borrowed
  EXPECT_EQ(counter.Release(2), st::kIndexOutOfRange);
  EXPECT_EQ(counter.Release(-1), st::kIndexOutOfRange);
  // Nothing changed: still exactly two loans, then a wait.
  EXPECT_EQ(AcquireTimes(&counter, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(counter.Release(1), st::kOk);
  EXPECT_EQ(counter.Release(1), st::kResourceOverReleased);
  // The cursor moves from 1 to 0, which is still lent, and comes round to 1 again.
  EXPECT_EQ(counter.Acquire(), 1);
  {
    Background acquire([&] { counter.Acquire(); });
    EXPECT_FALSE(acquire.Finished(kBlockedFor));
    ASSERT_EQ(counter.Release(0), st::kOk);
    ASSERT_TRUE(acquire.Finished(kReturnsWithin));
  }
}

TEST(ResourceCounterTest, CounterOfNothingAnswersAtOnce) {
  struct Case {
    int resources;
    int instances;
  };
  // The last case has positive counts, but their product of 4294967296 exceeds the int range, so
  // it is refused with the same message.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-2, 3}, Case{3, -1}, Case{1 << 16, 1 << 16}}) {
    SCOPED_TRACE(testing::Message() << c.resources << " x " << c.instances);
    test::LogCapture log;
    auto counter = std::make_shared<ResourceCounter>(c.resources, c.instances);
    EXPECT_TRUE(log.Contains("error parameters, resources and instances are need be at least 1"));
    // Both start at 0, which is not the expected code, so the checks below fail unless the task
    // wrote them.
    int code = 0;
    int guardIndex = 0;
    {
      Background acquire([&] {
        code = counter->Acquire();
        ResourceGuard guard(counter);
        guardIndex = guard.GetIndex();
      });
      ASSERT_TRUE(acquire.Finished(kReturnsWithin)) << "Acquire waited on a counter of nothing";
    }
    EXPECT_EQ(code, st::kInvalidInput);
    EXPECT_EQ(guardIndex, st::kInvalidInput);
    // With no resources stored, even index 0 lies outside the range.
    EXPECT_EQ(counter->Release(0), st::kIndexOutOfRange);
  }
}

TEST(ResourceGuardTest, ReleasesWhenItGoesOutOfScope) {
  auto counter = std::make_shared<ResourceCounter>(1, 1);
  { ResourceGuard guard(counter); EXPECT_EQ(guard.GetIndex(), 0); }
  int index = -1;
  {
    Background acquire([&] {
      // There is a single instance, so this guard can get it only if the first one gave it back.
      ResourceGuard guard(counter);
      index = guard.GetIndex();
    });
    ASSERT_TRUE(acquire.Finished(kReturnsWithin)) << "the first guard kept its loan";
  }
  EXPECT_EQ(index, 0);
  EXPECT_EQ(counter->Release(0), st::kResourceOverReleased);  // the second guard gave it back too
}

TEST(ResourceGuardTest, KeepsItsCounterAlive) {
  auto counter = std::make_shared<ResourceCounter>(2, 1);
  std::weak_ptr<ResourceCounter> watch = counter;
  auto guard = std::make_unique<ResourceGuard>(counter);
  counter.reset();
  EXPECT_FALSE(watch.expired());
  // The guard holds the last reference; its destructor returns the loan before its member lets go
  // of the counter.
  guard.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ResourceGuardTest, NullCounter) {
  ResourceGuard guard(nullptr);
  EXPECT_EQ(guard.GetIndex(), st::kObjectMissing);
}

// Many borrowers at once: no resource is ever lent more often than it has
// instances, and every loan comes back.
TEST(ResourceCounterTest, ConcurrentLoansNeverOverlap) {
  constexpr int kThreads = 8;
  constexpr int kLoans = 1000;
  struct Case {
    int resources;
    int instances;
  };
  for (const Case& c : {Case{3, 1}, Case{2, 2}}) {
    SCOPED_TRACE(testing::Message() << c.resources << " x " << c.instances);
    auto counter = std::make_shared<ResourceCounter>(c.resources, c.instances);
    std::vector<std::atomic<int>> holders(c.resources);
    std::atomic<int> overlaps{0};
    std::atomic<int> badIndexes{0};
    {
      std::vector<std::unique_ptr<Background>> borrowers;
      for (int t = 0; t < kThreads; ++t) {
        borrowers.emplace_back(new Background([&] {
          for (int loan = 0; loan < kLoans; ++loan) {
            ResourceGuard guard(counter);
            const int index = guard.GetIndex();
            if (index < 0 || index >= c.resources) {
              ++badIndexes;
              continue;
            }
            // fetch_add returns the number of holders before this one: with 2 instances, a third
            // simultaneous holder sees 2 and counts as an overlap. The number goes up after the
            // loan starts and down before the guard ends it, so it never exceeds the true number
            // of loans.
            if (holders[index].fetch_add(1) >= c.instances) ++overlaps;
            // Yielding now and then while holding a loan gives other borrowers a chance to run
            // into it.
            if (loan % 16 == 0) std::this_thread::yield();
            holders[index].fetch_sub(1);
          }
        }));
      }
      for (auto& borrower : borrowers) ASSERT_TRUE(borrower->Finished(std::chrono::seconds(60)));
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(badIndexes.load(), 0);
    // Every instance is back: all can be borrowed once more without waiting.
    for (int i = 0; i < c.resources * c.instances; ++i) EXPECT_GE(counter->Acquire(), 0);
    // The loop above borrowed the whole stock, so each resource must take back exactly its number
    // of instances and refuse one more.
    for (int r = 0; r < c.resources; ++r) {
      for (int i = 0; i < c.instances; ++i) EXPECT_EQ(counter->Release(r), st::kOk);
      EXPECT_EQ(counter->Release(r), st::kResourceOverReleased);
    }
  }
}

}  // namespace
}  // namespace tavri
