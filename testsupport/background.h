// Runs a function on a thread of its own so that a test can check whether a
// blocking call returns, with bounded waits only:
//
//   Background push([&] { code = buffer.Push(item, &index); });
//   EXPECT_FALSE(push.Finished(kBlockedFor));   // still blocked
//   buffer.Pop(&out, &index);
//   EXPECT_TRUE(push.Finished(kReturnsWithin));
//
// If the function has still not returned some seconds after the object is
// destroyed, the test process ends with a failure message instead of hanging.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace tavri {
namespace test {

// How long a call must stay blocked to count as blocked, and how long a call
// that should return may take (generous for sanitizer builds).
constexpr std::chrono::milliseconds kBlockedFor(100);
constexpr std::chrono::milliseconds kReturnsWithin(5000);

class Background {
 public:
  explicit Background(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    mDone = task.get_future();
    mThread = std::thread(std::move(task));
  }
  ~Background() {
    if (mDone.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "FATAL: background work did not finish; stopping the test\n");
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    mThread.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Whether the work has returned, waiting at most timeout for it.
  bool Finished(std::chrono::milliseconds timeout) {
    return mDone.wait_for(timeout) == std::future_status::ready;
  }

 private:
  std::future<void> mDone;
  std::thread mThread;
};

}  // namespace test
}  // namespace tavri
