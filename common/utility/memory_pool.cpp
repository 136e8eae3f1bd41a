/*
 * Serves small requests by advancing an offset in the newest block and gives larger ones their own
 * allocation, keeping the pointers until the destructor frees them.
 */
#include "common/utility/memory_pool.h"

#include <new>

namespace tavri {

MemoryPool::MemoryPool(uint32_t smallLimit, uint32_t blockSize)
    : mSmallLimit(smallLimit), mBlockSize(blockSize < smallLimit ? smallLimit : blockSize) {}

MemoryPool::~MemoryPool() {
  for (unsigned char* block : mBlocks) delete[] block;
  for (unsigned char* block : mLargeBlocks) delete[] block;
}

void* MemoryPool::Allocate(unsigned bytes) {
  if (bytes < mSmallLimit) {
    // The 64-bit sum cannot wrap. When a request does not fit, the rest of the old block stays
    // unused.
    if (mBlocks.empty() || uint64_t(mBlockUsed) + bytes > mBlockSize) {
      unsigned char* block = new (std::nothrow) unsigned char[mBlockSize];
      if (!block) return nullptr;
      try {
        mBlocks.push_back(block);
      } catch (const std::bad_alloc&) {
        delete[] block;
        return nullptr;
      }
      // Reset only once the new block is listed, so after a failure the offset still matches the
      // previous block.
      mBlockUsed = 0;
    }
    unsigned char* out = mBlocks.back() + mBlockUsed;
    mBlockUsed += bytes;
    mBlockBytes += bytes;
    return out;
  }
  unsigned char* large = new (std::nothrow) unsigned char[bytes];
  if (!large) return nullptr;
  try {
    mLargeBlocks.push_back(large);
  } catch (const std::bad_alloc&) {
    delete[] large;
    return nullptr;
  }
  mLargeBytes += bytes;
  return large;
}

}  // namespace tavri
