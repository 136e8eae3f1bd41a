/*
 * Lends indexes round-robin under one mutex: a borrower waits until the total of free instances is
 * positive, then the cursor moves on to the next resource that has one. The total equals the sum
 * of the per-resource counts, so both change together under the lock. A guard turns this into a
 * scoped loan.
 */
#include "common/threading/resource_counter.h"

#include <cstdint>
#include <limits>
#include <new>

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {

ResourceCounter::ResourceCounter(int resources, int instancesPerResource) {
  // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which does not fit an int and is refused
  // below.
  const int64_t total = static_cast<int64_t>(resources) * instancesPerResource;
  if (resources < 1 || instancesPerResource < 1 || total > std::numeric_limits<int>::max()) {
    TAVRI_LOG(kLogError) << "error parameters, resources and instances are need be at least 1";
    return;
  }
  try {
    mFreeInstances.assign(static_cast<size_t>(resources), instancesPerResource);
  } catch (const std::bad_alloc&) {
    TAVRI_LOG(kLogError) << "out of memory for " << resources << " resources";
    return;
  }
  mInstancesPerResource = instancesPerResource;
  mAvailable = static_cast<int>(total);
}

ResourceCounter::~ResourceCounter() = default;

int ResourceCounter::Acquire() {
  std::unique_lock<std::mutex> lock(mMutex);
  if (mFreeInstances.empty()) return status::kInvalidInput;
  mCondition.wait(lock, [this] { return mAvailable > 0; });
  const int resources = static_cast<int>(mFreeInstances.size());
  // Ends because a positive total means some resource has a free instance. With free counts {1, 0,
  // 1} and the cursor at 0, it skips 1 and lends 2.
  do {
    mCursor = (mCursor + 1) % resources;
  } while (mFreeInstances[mCursor] <= 0);
  --mFreeInstances[mCursor];
  --mAvailable;
  return mCursor;
}

int ResourceCounter::Release(int index) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (index < 0 || index >= static_cast<int>(mFreeInstances.size())) {
      return status::kIndexOutOfRange;
    }
    if (mFreeInstances[index] >= mInstancesPerResource) return status::kResourceOverReleased;
    ++mFreeInstances[index];
    ++mAvailable;
  }
  mCondition.notify_one();
  return status::kOk;
}

ResourceGuard::ResourceGuard(const std::shared_ptr<ResourceCounter>& counter)
    : mCounter(counter), mIndex(status::kObjectMissing) {
  if (mCounter) mIndex = mCounter->Acquire();
}

ResourceGuard::~ResourceGuard() {
  // A negative index is an error code, not a loan.
  if (mCounter && mIndex >= 0) mCounter->Release(mIndex);
}

}  // namespace tavri
