/*
 * Implements the untemplated half of the worker threads: the waiting and joining behind both join
 * calls, the stop used by the destructor, and the log line for a refused start. A join waits on
 * the future first and joins the thread second, so a timeout leaves the thread joinable, and the
 * future's state then picks the status code.
 */
#include "common/threading/returnable_thread.h"

#include <algorithm>

namespace tavri {
namespace detail {

int JoinWorker(boost::future<int>* future, boost::thread* thread,
               const std::chrono::milliseconds* timeout, int* result) {
  if (result != nullptr) *result = status::kNotInitialized;
  if (!future->valid()) {
    TAVRI_LOG(kLogError) << boost::future_uninitialized().what();
    return status::kJoinNoTask;
  }
  try {
    // Beyond about 34 years the deadline arithmetic could overflow: wait without bound.
    if (timeout != nullptr && timeout->count() < (int64_t{1} << 40)) {
      // A negative timeout becomes 0, so it polls once without waiting.
      const boost::chrono::milliseconds wait(std::max<int64_t>(0, timeout->count()));
      if (future->wait_for(wait) == boost::future_status::timeout) return status::kJoinTimedOut;
    } else {
      future->wait();
    }
    // The thread is joined before the outcome is examined, so a run that threw is joined too.
    if (thread != nullptr && thread->joinable()) thread->join();
  } catch (const boost::thread_interrupted&) {
    TAVRI_LOG(kLogError) << "Thread interrupted.";
    return status::kJoinInterrupted;
  } catch (const std::exception& e) {
    // A thread cannot join itself.
    TAVRI_LOG(kLogError) << e.what();
    return status::kJoinNotReady;
  }
  if (!future->is_ready()) return status::kJoinNotReady;
  if (future->has_exception()) return status::kJoinException;
  if (!future->has_value()) return status::kJoinNoValue;
  try {
    const int value = future->get();
    if (result != nullptr) *result = value;
  } catch (...) {
    return status::kJoinException;
  }
  return status::kOk;
}

void StopWorker(boost::thread* thread) noexcept {
  if (thread == nullptr || !thread->joinable()) return;
  // Without this, a pending interruption of the caller would make join throw, and the worker would
  // be detached while still using its buffers.
  boost::this_thread::disable_interruption keepJoining;
  thread->interrupt();
  try {
    thread->join();
  } catch (...) {
    // Only a worker destroying its own thread object gets here.
    thread->detach();
  }
}

void LogStartFailure(const char* reason) {
  TAVRI_LOG(kLogError) << "thread not started: " << reason;
}

}  // namespace detail
}  // namespace tavri
