// A bump allocator over fixed-size blocks plus separate large allocations.
// Nothing handed out is freed on its own; the pool frees everything at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavri {

class MemoryPool {
 public:
  // Requests smaller than smallLimit come from blocks of blockSize bytes;
  // blockSize is raised to smallLimit when smaller.
  MemoryPool(uint32_t smallLimit, uint32_t blockSize);
  ~MemoryPool();
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // Uninitialised memory of bytes bytes, or null when the heap is exhausted.
  void* Allocate(unsigned bytes);

  // ---- for tests: what the pool holds ----
  uint64_t BlockBytes() const { return mBlockBytes; }
  uint64_t LargeBytes() const { return mLargeBytes; }
  size_t BlockCount() const { return mBlocks.size(); }
  size_t LargeCount() const { return mLargeBlocks.size(); }

 private:
  uint32_t mSmallLimit;
  uint32_t mBlockSize;
  uint32_t mBlockUsed = 0;
  std::vector<unsigned char*> mBlocks;
  uint64_t mBlockBytes = 0;
  std::vector<unsigned char*> mLargeBlocks;
  uint64_t mLargeBytes = 0;
};

}  // namespace tavri
