// Worker threads that hand back a status code, and the bounded blocking
// queues that feed them.
//
//   ObjectBuffer2<Task> in("", 10, 1, 1);
//   ObjectBuffer2<Answer> out("", 10, 1, 1);
//   ReturnableThread<Worker> thread(&worker);   // worker.Run(&in, &out)
//   thread.Start(&in, &out);
//   in.Push(task, &index); out.Pop(&answer, &index);
//   ...
//   in.FinishProducer(); thread.Join(&code);
//
// A stream ends when every declared producer has called FinishProducer: the
// consumers then drain what is left and their next Pop answers 320.
#pragma once

#include "common/threading/boost_thread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {

// Bounded first-in-first-out buffer between producer and consumer threads.
// Push waits while the buffer is full, Pop while it is empty and the stream
// has not ended. Both waits are boost.thread interruption points: an
// interrupted wait throws boost::thread_interrupted. Items are copied; the
// buffer never owns what a pointer item points to. The owner ends the stream
// and joins the consumers before destroying the buffer.
template <typename T>
class ObjectBuffer2 {
 public:
  // capacity is the most items held at once (at least 1). producers is the
  // number of FinishProducer calls that end the stream.
  ObjectBuffer2(const std::string& name, int capacity, int producers, int consumers)
      : mName(name),
        mCapacity(capacity),
        mProducers(producers),
        mProducersLeft(producers),
        mConsumers(consumers),
        mConsumersLeft(consumers) {
    if (capacity < 1) {
      TAVRI_LOG(kLogError) << "buffer capacity must be at least 1, got " << capacity;
    }
  }
  ObjectBuffer2(const ObjectBuffer2&) = delete;
  ObjectBuffer2& operator=(const ObjectBuffer2&) = delete;

  // Stores a copy of item as the newest. index (may be null) receives the
  // item's push index: 0 for the first item ever pushed. Returns 0, 321 when
  // the consumers have finished (item not stored), -320 when aborted,
  // -10000 when the capacity is below 1, -10008 when the copy fails.
  int Push(const T& item, size_t* index) {
    boost::unique_lock<boost::mutex> lock(mMutex);
    for (;;) {
      if (mAborted) return status::kQueueAborted;
      if (mConsumersFinished) return status::kQueueConsumersFinished;
      if (mCapacity < 1) return status::kInvalidInput;
      if (mQueue.size() < static_cast<size_t>(mCapacity)) {
        try {
          mQueue.push_front(item);
        } catch (const std::exception&) {
          return status::kObjectMissing;
        }
        if (index != nullptr) *index = static_cast<size_t>(mPushedCount);
        ++mPushedCount;
        mNotEmpty.notify_one();
        return status::kOk;
      }
      mNotFull.wait(lock);
    }
  }

  // Takes the oldest item into *item; index (may be null) receives its push
  // index. Returns 0, 320 once the buffer is empty and every producer has
  // finished, -320 when aborted, -10008 for a null item or a failed copy.
  int Pop(T* item, size_t* index) {
    if (item == nullptr) return status::kObjectMissing;
    boost::unique_lock<boost::mutex> lock(mMutex);
    for (;;) {
      if (mAborted) return status::kQueueAborted;
      if (mProducersFinished || !mQueue.empty()) {
        if (mQueue.empty()) return status::kQueueEndOfStream;
        try {
          *item = mQueue.back();
        } catch (const std::exception&) {
          return status::kObjectMissing;
        }
        if (index != nullptr) *index = static_cast<size_t>(mPushedCount - mQueue.size());
        mQueue.pop_back();
        mNotFull.notify_one();
        return status::kOk;
      }
      mNotEmpty.wait(lock);
    }
  }

  // One declared producer has finished; the last one ends the stream and
  // wakes every waiting consumer. Returns 0, -321 when no producer was
  // declared or all have already finished, -320 when aborted.
  int FinishProducer() {
    boost::unique_lock<boost::mutex> lock(mMutex);
    if (mAborted) return status::kQueueAborted;
    if (mProducers <= 0 || mProducersLeft <= 0) return status::kQueueNoProducer;
    if (--mProducersLeft == 0) {
      mProducersFinished = true;
      mNotEmpty.notify_all();
    }
    return status::kOk;
  }

 private:
  std::string mName;
  uint64_t mPushedCount = 0;
  std::deque<T> mQueue;  // newest at the front, oldest at the back
  int mCapacity;
  int mProducers;
  int mProducersLeft;
  int mConsumers;
  int mConsumersLeft;
  bool mProducersFinished = false;
  bool mConsumersFinished = false;
  bool mAborted = false;
  boost::mutex mMutex;
  boost::condition_variable_any mNotFull;
  boost::condition_variable_any mNotEmpty;
};

// A worker thread that hands back the int its run returned.
class ReturnableThreadBase {
 public:
  virtual ~ReturnableThreadBase() = default;
  // Asks the thread to stop at its next interruption point (every queue wait
  // is one). Returns 0, or -10008 when no thread was started.
  virtual int Interrupt() = 0;
  // Waits for the run to end, joins the thread and stores the run's result.
  // *result is -10007 unless 0 is returned. Codes: -10102 not ready,
  // -10103 no value, -10104 the run ended by an exception (an interrupted run
  // too), -10106 never started, -10107 the calling thread was interrupted.
  virtual int Join(int* result) = 0;
  // As Join, but waits at most timeout for the run; on expiry returns 10105
  // without joining (the thread may be joined later).
  virtual int TimedJoin(std::chrono::milliseconds timeout, int* result) = 0;
};

namespace detail {

// Join and TimedJoin of a worker: timeout null waits without bound.
int JoinWorker(boost::future<int>* future, boost::thread* thread,
               const std::chrono::milliseconds* timeout, int* result);
// Interrupts a still running worker and joins it.
void StopWorker(boost::thread* thread) noexcept;
// Logs a refused Start.
void LogStartFailure(const char* reason);

}  // namespace detail

// Runs runnable->Run(in, out) once on a thread of its own. T provides
//   int Run(ObjectBuffer2<In>* in, ObjectBuffer2<Out>* out);
// which consumes in until it answers 320 and returns a status. The runnable
// and both buffers must outlive this object. The object is driven by one
// thread at a time. Its destructor interrupts and joins a thread that is
// still running, so no thread outlives it.
template <typename T>
class ReturnableThread : public ReturnableThreadBase {
 public:
  explicit ReturnableThread(T* runnable) : mpRunnable(runnable) {}
  ~ReturnableThread() override { detail::StopWorker(mThread.get()); }
  ReturnableThread(const ReturnableThread&) = delete;
  ReturnableThread& operator=(const ReturnableThread&) = delete;

  // Starts the thread. Returns 0; -10008 for a null runnable or buffer or
  // when no thread can be created; -10007 when already started.
  template <typename In, typename Out>
  int Start(ObjectBuffer2<In>* in, ObjectBuffer2<Out>* out) {
    if (mThread) {
      detail::LogStartFailure("thread already started");
      return status::kNotInitialized;
    }
    if (mpRunnable == nullptr || in == nullptr || out == nullptr) {
      detail::LogStartFailure("runnable or buffer missing");
      return status::kObjectMissing;
    }
    try {
      T* runnable = mpRunnable;
      boost::packaged_task<int()> task([runnable, in, out]() { return runnable->Run(in, out); });
      boost::future<int> future = task.get_future();
      mThread.reset(new boost::thread(boost::move(task)));
      mFuture = boost::move(future);
    } catch (const std::exception& e) {
      detail::LogStartFailure(e.what());
      return status::kObjectMissing;
    }
    return status::kOk;
  }

  int Interrupt() override {
    if (!mThread) return status::kObjectMissing;
    mThread->interrupt();
    return status::kOk;
  }

  int Join(int* result) override {
    return detail::JoinWorker(&mFuture, mThread.get(), nullptr, result);
  }

  int TimedJoin(std::chrono::milliseconds timeout, int* result) override {
    return detail::JoinWorker(&mFuture, mThread.get(), &timeout, result);
  }

 private:
  T* mpRunnable;
  boost::future<int> mFuture;
  std::unique_ptr<boost::thread> mThread;
};

}  // namespace tavri
