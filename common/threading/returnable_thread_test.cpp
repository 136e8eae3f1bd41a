/*
 * Tests the bounded queue and the worker thread wrapper with real threads. Calls that might block
 * run on a Background helper: a wait is confirmed by Finished(kBlockedFor) being false, and its
 * release by Finished(kReturnsWithin) being true. The queue tests come first, then small runnables
 * that double, drain, throw or wait, then the worker tests that start them and check both the join
 * code and the run's own result. Outputs start at values such as 1, -1 or 12345, so a result that
 * was never written shows up.
 */
#include "common/threading/returnable_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/background.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace {

namespace st = status;
using test::Background;
using test::kBlockedFor;
using test::kReturnsWithin;

using IntBuffer = ObjectBuffer2<int>;

// Pops the next item and checks its value and push index.
void ExpectPop(IntBuffer* buffer, int value, size_t index) {
  int item = -1;
  size_t popIndex = 12345;
  // A failed ASSERT leaves just this helper; the calling test carries on with its next statement.
  ASSERT_EQ(buffer->Pop(&item, &popIndex), st::kOk);
  EXPECT_EQ(item, value);
  EXPECT_EQ(popIndex, index);
}

TEST(ObjectBuffer2Test, EleventhPushBlocksUntilAPop) {
  IntBuffer buffer("", 10, 1, 1);
  for (int i = 0; i < 10; ++i) {
    size_t index = 12345;
    // The ten pushes fill the buffer exactly, with values 100 to 109 at indexes 0 to 9, so none of
    // them waits.
    ASSERT_EQ(buffer.Push(100 + i, &index), st::kOk);
    EXPECT_EQ(index, static_cast<size_t>(i));
  }
  int code = 1;
  size_t index = 12345;
  {
    // The eleventh push needs a thread of its own, because the test thread has to make the pop
    // that releases it.
    Background push([&] { code = buffer.Push(110, &index); });
    EXPECT_FALSE(push.Finished(kBlockedFor));
    // Ten items pushed less ten still held gives index 0 for value 100. Removing it frees a slot
    // and signals the waiting push.
    ExpectPop(&buffer, 100, 0);
    ASSERT_TRUE(push.Finished(kReturnsWithin));
  }
  EXPECT_EQ(code, st::kOk);
  // The index counts pushes rather than slots, so it is 10 although an item has already left.
  EXPECT_EQ(index, 10u);
  ASSERT_EQ(buffer.FinishProducer(), st::kOk);
  // Eleven pushes with ten items left gives index 1 for value 101, and the last pop gives 11 - 1 =
  // 10 for value 110.
  for (int i = 1; i <= 10; ++i) ExpectPop(&buffer, 100 + i, i);
  int item = 0;
  EXPECT_EQ(buffer.Pop(&item, &index), st::kQueueEndOfStream);
}

TEST(ObjectBuffer2Test, BlockedPopEndsWithEndOfStreamAfterFinishProducer) {
  IntBuffer buffer("", 10, 1, 1);
  int code = 1;
  {
    int item = 0;
    size_t index = 0;
    // The buffer is empty and its one producer has not finished, so this Pop has to wait until
    // FinishProducer brings the count from 1 to 0.
    Background pop([&] { code = buffer.Pop(&item, &index); });
    EXPECT_FALSE(pop.Finished(kBlockedFor));
    ASSERT_EQ(buffer.FinishProducer(), st::kOk);
    ASSERT_TRUE(pop.Finished(kReturnsWithin));
  }
  EXPECT_EQ(code, st::kQueueEndOfStream);
}

TEST(ObjectBuffer2Test, BufferedItemsComeOutInOrderBeforeEndOfStream) {
  IntBuffer buffer("", 10, 1, 1);
  for (int value : {7, 8, 9}) ASSERT_EQ(buffer.Push(value, nullptr), st::kOk);
  ASSERT_EQ(buffer.FinishProducer(), st::kOk);
  ExpectPop(&buffer, 7, 0);
  ExpectPop(&buffer, 8, 1);
  ExpectPop(&buffer, 9, 2);
  int item = -1;
  size_t index = 12345;
  EXPECT_EQ(buffer.Pop(&item, &index), st::kQueueEndOfStream);
  // The end of the stream is lasting: a repeated Pop gets the same answer, and neither call writes
  // its outputs.
  EXPECT_EQ(buffer.Pop(&item, &index), st::kQueueEndOfStream);
  EXPECT_EQ(item, -1);
  EXPECT_EQ(index, 12345u);
}

TEST(ObjectBuffer2Test, StreamEndsOnlyWhenEveryProducerHasFinished) {
  IntBuffer buffer("", 10, 2, 1);
  int code = 1;
  {
    int item = 0;
    Background pop([&] { code = buffer.Pop(&item, nullptr); });
    // This call lowers the count from 2 to 1 and wakes nobody. Whether Pop is already waiting at
    // this point does not matter, since it finds the stream open either way.
    ASSERT_EQ(buffer.FinishProducer(), st::kOk);
    EXPECT_FALSE(pop.Finished(kBlockedFor));
    ASSERT_EQ(buffer.FinishProducer(), st::kOk);
    ASSERT_TRUE(pop.Finished(kReturnsWithin));
  }
  EXPECT_EQ(code, st::kQueueEndOfStream);
  // The count is already 0, so a surplus call is refused and the count does not go negative.
  EXPECT_EQ(buffer.FinishProducer(), st::kQueueNoProducer);
}

TEST(ObjectBuffer2Test, FinishProducerWakesEveryWaitingConsumer) {
  IntBuffer buffer("", 10, 1, 3);
  std::atomic<int> ended{0};
  {
    std::vector<std::unique_ptr<Background>> consumers;
    for (int i = 0; i < 3; ++i) {
      consumers.emplace_back(new Background([&] {
        int item = 0;
        if (buffer.Pop(&item, nullptr) == st::kQueueEndOfStream) ++ended;
      }));
    }
    // This shows that the first consumer is waiting; the others may not have reached Pop yet. The
    // outcome is the same for a late one, which sees the finished flag before it would wait.
    EXPECT_FALSE(consumers[0]->Finished(kBlockedFor));
    ASSERT_EQ(buffer.FinishProducer(), st::kOk);
    for (auto& consumer : consumers) ASSERT_TRUE(consumer->Finished(kReturnsWithin));
  }
  // Waking a single consumer at the end would leave the other two waiting and this count below 3.
  EXPECT_EQ(ended.load(), 3);
}

TEST(ObjectBuffer2Test, FinishProducerWithoutProducerLeft) {
  struct Case {
    int producers;
    int finishedBefore;
  };
  // The cases with 0 and -1 declare no producer at all; in the other two the declared producers
  // are used up first.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.producers << " producers, " << c.finishedBefore << " finished");
    IntBuffer buffer("", 10, c.producers, 1);
    for (int i = 0; i < c.finishedBefore; ++i) ASSERT_EQ(buffer.FinishProducer(), st::kOk);
    EXPECT_EQ(buffer.FinishProducer(), st::kQueueNoProducer);
  }
}

TEST(ObjectBuffer2Test, CapacityBelowOneRefusesPushAtOnce) {
  for (int capacity : {0, -3}) {
    SCOPED_TRACE(capacity);
    // The capture has to exist before the buffer, because the capacity message is logged in the
    // constructor.
    test::LogCapture log;
    IntBuffer buffer("", capacity, 1, 1);
    EXPECT_TRUE(log.Contains("capacity must be at least 1"));
    int code = 1;
    {
      // Push must refuse before it compares sizes: with capacity 0 it would wait for room that
      // never comes, and -3 converted to size_t would become a huge limit.
      Background push([&] { code = buffer.Push(1, nullptr); });
      ASSERT_TRUE(push.Finished(kReturnsWithin));
    }
    EXPECT_EQ(code, st::kInvalidInput);
  }
}

TEST(ObjectBuffer2Test, PopNeedsAnItemOutput) {
  IntBuffer buffer("", 10, 1, 1);
  ASSERT_EQ(buffer.Push(5, nullptr), st::kOk);
  size_t index = 12345;
  // The null check comes before the queue is touched, so neither the item nor the index output
  // changes.
  EXPECT_EQ(buffer.Pop(nullptr, &index), st::kObjectMissing);
  EXPECT_EQ(index, 12345u);
  ExpectPop(&buffer, 5, 0);  // the item stayed
}

// Producers and consumers at once over a small buffer: every item arrives
// once, with the index its push reported, and each consumer sees items in
// push order.
TEST(ObjectBuffer2Test, ConcurrentTrafficKeepsIndexesAndOrder) {
  constexpr int kProducers = 3;
  constexpr int kConsumers = 3;
  constexpr int kItemsEach = 1000;
  constexpr int kTotal = kProducers * kItemsEach;
  // Four slots for 3000 items make producers and consumers depend on one another's progress, which
  // exercises both wait conditions.
  IntBuffer buffer("", 4, kProducers, kConsumers);
  // Producers write to separate elements, so the vector needs no lock; it is read after the
  // workers have finished.
  std::vector<size_t> pushIndexOf(kTotal, 0);  // by item value
  std::vector<std::vector<std::pair<int, size_t>>> popped(kConsumers);
  std::atomic<int> failures{0};
  {
    std::vector<std::unique_ptr<Background>> workers;
    for (int p = 0; p < kProducers; ++p) {
      workers.emplace_back(new Background([&, p] {
        for (int i = 0; i < kItemsEach; ++i) {
          // Values are unique across producers: item 5 of producer 2 is 2 * 1000 + 5 = 2005.
          const int value = p * kItemsEach + i;
          // Failures are counted atomically here and asserted later on the test thread.
          if (buffer.Push(value, &pushIndexOf[value]) != st::kOk) ++failures;
        }
        if (buffer.FinishProducer() != st::kOk) ++failures;
      }));
    }
    for (int c = 0; c < kConsumers; ++c) {
      workers.emplace_back(new Background([&, c] {
        int item = 0;
        size_t index = 0;
        int code;
        while ((code = buffer.Pop(&item, &index)) == st::kOk) popped[c].emplace_back(item, index);
        // Any other code means that the consumer stopped before the stream had ended.
        if (code != st::kQueueEndOfStream) ++failures;
      }));
    }
    // The 60 seconds bound the wait for one worker, not for the whole group.
    for (auto& worker : workers) ASSERT_TRUE(worker->Finished(std::chrono::seconds(60)));
  }
  EXPECT_EQ(failures.load(), 0);
  std::vector<int> seen(kTotal, 0);
  size_t count = 0;
  for (const auto& items : popped) {
    for (size_t k = 0; k < items.size(); ++k) {
      const int value = items[k].first;
      ASSERT_GE(value, 0);
      ASSERT_LT(value, kTotal);
      ++seen[value];
      EXPECT_EQ(items[k].second, pushIndexOf[value]) << "item " << value;
      if (k > 0) {
        // Items leave oldest first, so one consumer's indexes rise. Gaps are normal, because other
        // consumers take the items in between.
        EXPECT_LT(items[k - 1].second, items[k].second);
      }
    }
    count += items.size();
  }
  EXPECT_EQ(count, static_cast<size_t>(kTotal));
  // A lost item would show as 0 and one delivered twice as 2; the total alone could hide one of
  // each.
  for (int value = 0; value < kTotal; ++value) EXPECT_EQ(seen[value], 1) << "item " << value;
  std::vector<size_t> indexes(pushIndexOf);
  std::sort(indexes.begin(), indexes.end());
  // Once sorted, the indexes must be exactly 0 to 2999, which rules out both a repeated and a
  // skipped push index.
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(indexes[i], static_cast<size_t>(i));
}

// Runnables for the worker tests.

// Answers every input item with its double; ends at the end of the input.
struct Doubler {
  int Run(IntBuffer* in, IntBuffer* out) {
    for (;;) {
      int item = 0;
      size_t index = 0;
      // An interruption during this wait throws out of Run, so the run then ends by an exception
      // and not by a code.
      int code = in->Pop(&item, &index);
      // The end of the input is the normal way to finish and becomes kOk; other codes are passed
      // on as the run's result.
      if (code == st::kQueueEndOfStream) return st::kOk;
      if (code != st::kOk) return code;
      // This push waits when the output is full, so a test that feeds many items must also pop the
      // answers.
      code = out->Push(2 * item, &index);
      if (code != st::kOk) return code;
    }
  }
};

// Drains the input, then returns a chosen code.
struct Returner {
  int code;
  int Run(IntBuffer* in, IntBuffer*) {
    int item = 0;
    // Any code but kOk ends the loop, so an aborted input would also lead to the chosen code.
    while (in->Pop(&item, nullptr) == st::kOk) {
    }
    return code;
  }
};

// Throws as soon as it runs.
template <typename E>
struct Thrower {
  E error;
  // E need not derive from std::exception; one of the tests throws an int.
  int Run(IntBuffer*, IntBuffer*) { throw error; }
};

// Waits on its input until the stream ends or the thread is interrupted;
// records when its run has begun and when it has ended either way.
struct Waiter {
  // Both flags are atomic because the worker sets them while the test thread reads them.
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  int Run(IntBuffer* in, IntBuffer*) {
    // The destructor sets the flag during stack unwinding as well, so an interrupted Pop that
    // throws still marks the run as ended.
    struct MarkEnd {
      std::atomic<bool>* ended;
      ~MarkEnd() { *ended = true; }
    } markEnd{&ended};
    // Set before Pop is called, so a true value means that Run has begun, not that it is already
    // waiting.
    running = true;
    int item = 0;
    while (in->Pop(&item, nullptr) == st::kOk) {
    }
    return st::kOk;
  }
  // Polls every millisecond and gives up after kReturnsWithin, so a worker that never starts fails
  // the test instead of hanging it.
  bool WaitUntilRunning() const {
    const auto deadline = std::chrono::steady_clock::now() + kReturnsWithin;
    while (!running) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

// Join from a helper thread, so that a Join that never returns fails the test.
int BoundedJoin(ReturnableThreadBase* thread, int* result) {
  // The initial 1 is a code that none of the callers expects, so a join that has not returned
  // fails their check as well.
  int code = 1;
  Background join([&] { code = thread->Join(result); });
  EXPECT_TRUE(join.Finished(kReturnsWithin)) << "Join did not return";
  return code;
}

class ReturnableThreadTest : public testing::Test {
 protected:
  // Fixture members outlive the locals of a test body, so a worker declared there is stopped
  // before these buffers are destroyed.
  IntBuffer mIn{"", 10, 1, 1};
  IntBuffer mOut{"", 10, 1, 1};
};

TEST_F(ReturnableThreadTest, WorkerAnswersEachPushBeforeTheNext) {
  Doubler doubler;
  std::unique_ptr<ReturnableThreadBase> base;
  // Start is a template of the derived class and cannot be called through the base pointer, so the
  // test keeps both; base owns the object and deletes it through the virtual destructor.
  auto* thread = new ReturnableThread<Doubler>(&doubler);
  base.reset(thread);
  ASSERT_EQ(thread->Start(&mIn, &mOut), st::kOk);
  for (int i = 0; i < 50; ++i) {
    size_t index = 12345;
    ASSERT_EQ(mIn.Push(i, &index), st::kOk);
    EXPECT_EQ(index, static_cast<size_t>(i));
    // Popping each answer before the next push keeps the buffers nearly empty, so 50 rounds fit a
    // capacity of 10. In round 7 the item 7 comes back as 14 with index 7.
    ExpectPop(&mOut, 2 * i, i);
  }
  ASSERT_EQ(mIn.FinishProducer(), st::kOk);
  int result = 1;
  EXPECT_EQ(BoundedJoin(base.get(), &result), st::kOk);
  EXPECT_EQ(result, st::kOk);
}

TEST_F(ReturnableThreadTest, JoinHandsBackTheRunsCode) {
  for (int code : {st::kOk, st::kQueueAborted, st::kQueueConsumersFinished, st::kInvalidInput}) {
    SCOPED_TRACE(code);
    // A finished stream cannot be reopened, so each round needs a new input; Returner ignores the
    // output, which can be shared.
    IntBuffer in("", 10, 1, 1);
    Returner returner{code};
    ReturnableThread<Returner> thread(&returner);
    ASSERT_EQ(thread.Start(&in, &mOut), st::kOk);
    ASSERT_EQ(in.Push(1, nullptr), st::kOk);
    ASSERT_EQ(in.FinishProducer(), st::kOk);
    int result = 1;
    // Join's return value tells whether the join worked, and the run's code travels separately in
    // result. A run that returns an error code is therefore still joined with kOk.
    EXPECT_EQ(BoundedJoin(&thread, &result), st::kOk);
    EXPECT_EQ(result, code);
  }
}

template <typename E>
void ExpectThrowingRunEndsWithException(E error, IntBuffer* in, IntBuffer* out) {
  Thrower<E> thrower{error};
  ReturnableThread<Thrower<E>> thread(&thrower);
  ASSERT_EQ(thread.Start(in, out), st::kOk);
  int result = 1;
  EXPECT_EQ(BoundedJoin(&thread, &result), st::kJoinException);
  // No value was produced, so result keeps what JoinWorker stored on entry.
  EXPECT_EQ(result, st::kNotInitialized);
}

TEST_F(ReturnableThreadTest, ThrowingRunEndsWithExceptionCode) {
  ExpectThrowingRunEndsWithException(std::runtime_error("run failed"), &mIn, &mOut);
  // An int covers exceptions outside the std::exception family. Both runs can share the buffers
  // because Thrower never touches them.
  ExpectThrowingRunEndsWithException(42, &mIn, &mOut);
}

TEST_F(ReturnableThreadTest, InterruptBeforeStart) {
  Doubler doubler;
  ReturnableThread<Doubler> thread(&doubler);
  EXPECT_EQ(thread.Interrupt(), st::kObjectMissing);
}

TEST_F(ReturnableThreadTest, JoinBeforeStartAnswersAtOnce) {
  Doubler doubler;
  ReturnableThread<Doubler> thread(&doubler);
  test::LogCapture log;
  int result = 1;
  EXPECT_EQ(BoundedJoin(&thread, &result), st::kJoinNoTask);
  EXPECT_EQ(result, st::kNotInitialized);
  // This fragment belongs to the text of boost::future_uninitialized, which is logged when the
  // future has no task.
  EXPECT_TRUE(log.Contains("associated state"));
  // Reset so that the next check proves TimedJoin wrote the value itself.
  result = 1;
  EXPECT_EQ(thread.TimedJoin(std::chrono::seconds(1), &result), st::kJoinNoTask);
  EXPECT_EQ(result, st::kNotInitialized);
}

TEST_F(ReturnableThreadTest, StartIsRefusedWithoutRunnableOrBuffer) {
  ReturnableThread<Doubler> noRunnable(nullptr);
  EXPECT_EQ(noRunnable.Start(&mIn, &mOut), st::kObjectMissing);
  Doubler doubler;
  ReturnableThread<Doubler> noBuffer(&doubler);
  // The cast lets the compiler deduce the output's item type, which a bare nullptr would not
  // allow.
  EXPECT_EQ(noBuffer.Start(&mIn, static_cast<IntBuffer*>(nullptr)), st::kObjectMissing);
  int result = 1;
  // A refused Start creates no future, so joining answers as if Start had never been called.
  EXPECT_EQ(noBuffer.Join(&result), st::kJoinNoTask);
}

TEST_F(ReturnableThreadTest, SecondStartLeavesTheRunningThreadAlone) {
  Doubler doubler;
  ReturnableThread<Doubler> thread(&doubler);
  ASSERT_EQ(thread.Start(&mIn, &mOut), st::kOk);
  IntBuffer otherIn("", 10, 1, 1);
  EXPECT_EQ(thread.Start(&otherIn, &mOut), st::kNotInitialized);
  // The answer 42 shows that the first thread still reads mIn after the refused start, which named
  // otherIn.
  ASSERT_EQ(mIn.Push(21, nullptr), st::kOk);
  ExpectPop(&mOut, 42, 0);
  ASSERT_EQ(mIn.FinishProducer(), st::kOk);
  int result = 1;
  EXPECT_EQ(BoundedJoin(&thread, &result), st::kOk);
  EXPECT_EQ(result, st::kOk);
}

TEST_F(ReturnableThreadTest, InterruptEndsAWaitingRun) {
  Waiter waiter;
  ReturnableThread<Waiter> thread(&waiter);
  ASSERT_EQ(thread.Start(&mIn, &mOut), st::kOk);
  ASSERT_TRUE(waiter.WaitUntilRunning());
  // The input stays open and empty, so the interruption is what ends the run. If Pop is not
  // waiting yet, the request stays pending until it does.
  EXPECT_EQ(thread.Interrupt(), st::kOk);
  int result = 1;
  // The interruption ends the run as an exception held in the future. kJoinInterrupted is kept for
  // an interruption of the thread that calls Join.
  EXPECT_EQ(BoundedJoin(&thread, &result), st::kJoinException);
  EXPECT_EQ(result, st::kNotInitialized);
  EXPECT_TRUE(waiter.ended);
}

TEST_F(ReturnableThreadTest, TimedJoinTimesOutAndTheThreadIsJoinedLater) {
  Waiter waiter;
  ReturnableThread<Waiter> thread(&waiter);
  ASSERT_EQ(thread.Start(&mIn, &mOut), st::kOk);
  int result = 1;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(thread.TimedJoin(std::chrono::milliseconds(50), &result), st::kJoinTimedOut);
  // Only the lower bound is checked, because a loaded machine may return later.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  EXPECT_EQ(result, st::kNotInitialized);
  // An expired wait does not disturb the worker, which still waits on its input until the producer
  // finishes below.
  EXPECT_FALSE(waiter.ended);
  ASSERT_EQ(mIn.FinishProducer(), st::kOk);
  EXPECT_EQ(BoundedJoin(&thread, &result), st::kOk);
  EXPECT_EQ(result, st::kOk);
  EXPECT_TRUE(waiter.ended);
}

TEST_F(ReturnableThreadTest, TimedJoinOfAFinishedRun) {
  // The three timeouts take different paths: a bounded wait, a value above the 2^40 ms limit that
  // waits without bound, and -1, which is clamped to 0 and polls.
  for (std::chrono::milliseconds timeout :
       {kReturnsWithin, std::chrono::milliseconds::max(), std::chrono::milliseconds(-1)}) {
    SCOPED_TRACE(timeout.count());
    IntBuffer in("", 10, 1, 1);
    Returner returner{3};
    ReturnableThread<Returner> thread(&returner);
    ASSERT_EQ(thread.Start(&in, &mOut), st::kOk);
    ASSERT_EQ(in.FinishProducer(), st::kOk);
    int result = 1;
    int code = 1;
    {
      Background join([&] {
        // A negative timeout does not wait: poll until the run has ended.
        while ((code = thread.TimedJoin(timeout, &result)) == st::kJoinTimedOut) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      ASSERT_TRUE(join.Finished(kReturnsWithin));
    }
    EXPECT_EQ(code, st::kOk);
    EXPECT_EQ(result, 3);
  }
}

// A worker whose owner never ends its input: the destructor must not leave
// the thread running over the runnable and buffers that die next.
TEST(ReturnableThreadLifetimeTest, DestructorStopsAThreadStillRunning) {
  // Held on the heap so that ownership can be given up at the end if the worker is still running.
  auto waiter = std::make_unique<Waiter>();
  auto in = std::make_unique<IntBuffer>("", 10, 1, 1);
  auto out = std::make_unique<IntBuffer>("", 10, 1, 1);
  {
    Background scope([&] {
      // Leaving the lambda destroys the worker object while its run still waits, which makes the
      // destructor interrupt and join it.
      ReturnableThread<Waiter> thread(waiter.get());
      ASSERT_EQ(thread.Start(in.get(), out.get()), st::kOk);
      ASSERT_TRUE(waiter->WaitUntilRunning());
    });
    ASSERT_TRUE(scope.Finished(kReturnsWithin)) << "destructor did not return";
  }
  EXPECT_TRUE(waiter->running);
  // The destructor returns after the join, so the run must have ended by now without any
  // FinishProducer call.
  EXPECT_TRUE(waiter->ended);
  if (!waiter->ended) {
    // A thread still uses them: leave them to it rather than hang on their destruction.
    waiter.release();
    in.release();
    out.release();
  }
}

TEST_F(ReturnableThreadTest, JoinerInterruptedWhileWaiting) {
  Waiter waiter;
  ReturnableThread<Waiter> worker(&waiter);
  ASSERT_EQ(worker.Start(&mIn, &mOut), st::kOk);
  test::LogCapture log;
  int code = 1;
  int result = 1;
  // A boost::thread is used here because the test has to interrupt the joining thread itself.
  boost::thread joiner([&] { code = worker.Join(&result); });
  // The request may arrive before Join starts to wait; it then stays pending and the wait throws
  // as soon as it is reached.
  joiner.interrupt();
  ASSERT_TRUE(joiner.try_join_for(boost::chrono::milliseconds(kReturnsWithin.count())));
  EXPECT_EQ(code, st::kJoinInterrupted);
  EXPECT_EQ(result, st::kNotInitialized);
  EXPECT_TRUE(log.Contains("Thread interrupted."));
  // Interrupting the joiner leaves the worker running and joinable, so the later join succeeds.
  EXPECT_FALSE(waiter.ended);
  ASSERT_EQ(mIn.FinishProducer(), st::kOk);
  EXPECT_EQ(BoundedJoin(&worker, &result), st::kOk);
  EXPECT_EQ(result, st::kOk);
}

}  // namespace
}  // namespace tavri
