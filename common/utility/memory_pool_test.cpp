/*
 * Checks where the pool places requests around its two limits, using the counters and pointer
 * distances, and writes to the returned memory to exercise its full size.
 */
#include "common/utility/memory_pool.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tavri {
namespace {

TEST(MemoryPool, SmallRequestsShareABlockUntilItIsFull) {
  MemoryPool pool(64, 100);
  unsigned char* a = static_cast<unsigned char*>(pool.Allocate(40));
  // 40 + 60 equals the block size of 100, which still fits; the next single byte does not.
  unsigned char* b = static_cast<unsigned char*>(pool.Allocate(60));  // fills the block exactly
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 40);
  EXPECT_EQ(pool.BlockCount(), 1u);
  unsigned char* c = static_cast<unsigned char*>(pool.Allocate(1));
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_NE(c, nullptr);
  // Counts the bytes requested, 40 + 60 + 1, not the 200 held by two blocks.
  EXPECT_EQ(pool.BlockBytes(), 101u);
  std::memset(a, 1, 100);  // the whole block is writable (checked by the sanitizer build)
}

TEST(MemoryPool, RequestsAtTheLimitAreSeparate) {
  MemoryPool pool(64, 100);
  void* large = pool.Allocate(64);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(pool.BlockCount(), 0u);
  EXPECT_EQ(pool.LargeCount(), 1u);
  EXPECT_EQ(pool.LargeBytes(), 64u);
  std::memset(large, 2, 64);
}

TEST(MemoryPool, BlockIsNeverSmallerThanTheLimit) {
  // The block size of 8 is raised to 64, so 63 bytes fit in one block.
  MemoryPool pool(64, 8);
  void* p = pool.Allocate(63);
  ASSERT_NE(p, nullptr);
  std::memset(p, 3, 63);
  EXPECT_EQ(pool.BlockCount(), 1u);
}

}  // namespace
}  // namespace tavri
