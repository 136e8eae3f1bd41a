// A counting semaphore over N interchangeable resources, each lent at most M
// times at once. Borrowers get the index of the resource to use, chosen
// round-robin, and give that index back when done.
//
//   auto counter = std::make_shared<ResourceCounter>(copies, 1);
//   ResourceGuard guard(counter);          // blocks until a copy is free
//   Use(workingCopies[guard.GetIndex()]);
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tavri {

class ResourceCounter {
 public:
  // Both counts must be at least 1; otherwise the counter holds nothing and
  // Acquire answers -10000 at once.
  ResourceCounter(int resources, int instancesPerResource);
  virtual ~ResourceCounter();
  ResourceCounter(const ResourceCounter&) = delete;
  ResourceCounter& operator=(const ResourceCounter&) = delete;

  // Waits until an instance is free and borrows one of the next resource
  // after the one lent last that has a free instance. Returns its index, or
  // -10000 for a counter that holds nothing.
  int Acquire();
  // Gives back one instance of resource index and wakes one waiting
  // borrower. Returns 0, -10002 for an index outside 0..N-1, 10160 when the
  // resource already has all its instances back (nothing changes).
  int Release(int index);

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  int mInstancesPerResource = 0;
  int mCursor = -1;  // resource lent last
  int mAvailable = 0;
  std::vector<int> mFreeInstances;
};

// Borrows one resource for its lifetime. Keeps the counter alive.
class ResourceGuard {
 public:
  // Blocks until an instance is free.
  explicit ResourceGuard(const std::shared_ptr<ResourceCounter>& counter);
  ~ResourceGuard();
  ResourceGuard(const ResourceGuard&) = delete;
  ResourceGuard& operator=(const ResourceGuard&) = delete;

  // The borrowed index; negative when nothing could be borrowed (-10008 for
  // a null counter, else Acquire's code).
  int GetIndex() const { return mIndex; }

 private:
  std::shared_ptr<ResourceCounter> mCounter;
  int mIndex;
};

}  // namespace tavri
