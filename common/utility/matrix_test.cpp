#include "common/utility/matrix.h"

#include <climits>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/memory_pool.h"

// The allocation-failure case asks for far more memory than exists; under
// AddressSanitizer that must come back as null instead of a report.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRI_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRI_TEST_ASAN 1
#endif
#endif
#ifdef TAVRI_TEST_ASAN
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace tavri {
namespace {

// The shared protocol, for every element type.
template <typename M>
class MatrixProtocol : public testing::Test {};
using MatrixTypes = testing::Types<DoubleMatrix, FloatMatrix, BoolMatrix, UCharMatrix>;
TYPED_TEST_SUITE(MatrixProtocol, MatrixTypes);

// Element value i of a pattern that differs between neighbours for every type.
template <typename T>
T Pattern(size_t i) {
  if (std::is_same<T, bool>::value) return T(i % 2);
  return T(i % 7 + 1);
}

template <typename M>
void FillPattern(M* m) {
  using T = std::remove_pointer_t<decltype(m->GetData())>;
  for (size_t i = 0; i < m->GetSize(); ++i) m->GetData()[i] = Pattern<T>(i);
}

template <typename M>
void ExpectPattern(const M& m) {
  using T = std::remove_const_t<std::remove_pointer_t<decltype(m.GetData())>>;
  ASSERT_NE(m.GetData(), nullptr);
  for (size_t i = 0; i < m.GetSize(); ++i) ASSERT_EQ(m.GetData()[i], Pattern<T>(i)) << i;
}

template <typename M>
void ExpectEmpty(const M& m, unsigned cols, unsigned rows) {
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetData(), nullptr);
  EXPECT_FALSE(m.OwnsData());
  EXPECT_EQ(m.GetCols(), cols);
  EXPECT_EQ(m.GetRows(), rows);
}

TYPED_TEST(MatrixProtocol, ZeroSizesTestColumnsFirstAndKeepTheSizes) {
  struct Case {
    unsigned cols, rows;
    int code;
  };
  const Case cases[] = {{0, 5, 200}, {5, 0, 201}, {0, 0, 200}};
  for (const Case& c : cases) {
    TypeParam m;
    ASSERT_EQ(m.Create(4, 3), 0);
    EXPECT_EQ(m.Create(c.cols, c.rows), c.code) << c.cols << " x " << c.rows;
    ExpectEmpty(m, c.cols, c.rows);  // the old buffer is gone (leak check in the sanitizer build)
  }
}

TYPED_TEST(MatrixProtocol, CreateOwnsARowMajorBuffer) {
  TypeParam m;
  ExpectEmpty(m, 0, 0);
  ASSERT_EQ(m.Create(3, 2), 0);
  EXPECT_EQ(m.GetCols(), 3u);
  EXPECT_EQ(m.GetRows(), 2u);
  EXPECT_EQ(m.GetSize(), 6u);
  EXPECT_TRUE(m.OwnsData());
  FillPattern(&m);
  // Column 2, row 1.
  EXPECT_EQ(m.GetData()[1 * m.GetCols() + 2], m.GetData()[5]);
  ASSERT_EQ(m.Create(5, 4), 0);  // replaces the buffer
  EXPECT_EQ(m.GetSize(), 20u);
  FillPattern(&m);
  ExpectPattern(m);
  m.Release();
  m.Release();
  ExpectEmpty(m, 0, 0);
}

TYPED_TEST(MatrixProtocol, CreateKeepsAnOwnedBufferOfTheSameElementCount) {
  TypeParam m;
  ASSERT_EQ(m.Create(4, 3), 0);
  const auto* buffer = m.GetData();
  ASSERT_EQ(m.Create(6, 2), 0);  // 12 elements again
  EXPECT_EQ(m.GetData(), buffer);
  EXPECT_EQ(m.GetCols(), 6u);
  EXPECT_EQ(m.GetRows(), 2u);
  EXPECT_TRUE(m.OwnsData());
  ASSERT_EQ(m.Create(5, 5), 0);
  EXPECT_EQ(m.GetSize(), 25u);
  FillPattern(&m);
  ExpectPattern(m);
}

TYPED_TEST(MatrixProtocol, CopiesAreDeepAndIndependent) {
  TypeParam original;
  ASSERT_EQ(original.Create(4, 3), 0);
  FillPattern(&original);

  TypeParam copy(original);
  ASSERT_NE(copy.GetData(), original.GetData());
  EXPECT_TRUE(copy.OwnsData());
  EXPECT_EQ(copy.GetCols(), 4u);
  EXPECT_EQ(copy.GetRows(), 3u);
  ExpectPattern(copy);

  TypeParam assigned;
  ASSERT_EQ(assigned.Create(9, 9), 0);
  assigned = original;
  ASSERT_NE(assigned.GetData(), original.GetData());
  EXPECT_EQ(assigned.GetSize(), 12u);
  ExpectPattern(assigned);

  // Changing the original touches neither copy.
  using T = std::remove_pointer_t<decltype(original.GetData())>;
  for (size_t i = 0; i < original.GetSize(); ++i) original.GetData()[i] = Pattern<T>(i + 1);
  ExpectPattern(copy);
  ExpectPattern(assigned);
  original.Release();
  ExpectPattern(copy);

  assigned = assigned;  // self-assignment keeps the elements
  ExpectPattern(assigned);
  TypeParam empty;
  assigned = empty;
  ExpectEmpty(assigned, 0, 0);
}

TYPED_TEST(MatrixProtocol, MoveHandsTheBufferOver) {
  TypeParam source;
  ASSERT_EQ(source.Create(3, 3), 0);
  FillPattern(&source);
  const auto* buffer = source.GetData();

  TypeParam moved(std::move(source));
  EXPECT_EQ(moved.GetData(), buffer);
  EXPECT_TRUE(moved.OwnsData());
  ExpectPattern(moved);
  ExpectEmpty(source, 0, 0);

  TypeParam target;
  ASSERT_EQ(target.Create(2, 2), 0);  // released by the move assignment
  target = std::move(moved);
  EXPECT_EQ(target.GetData(), buffer);
  EXPECT_EQ(target.GetCols(), 3u);
  ExpectPattern(target);
  ExpectEmpty(moved, 0, 0);
  static_assert(std::is_nothrow_move_constructible<TypeParam>::value, "vectors move, not copy");
}

TEST(Matrix, CreateAndFill) {
  DoubleMatrix m;
  ASSERT_EQ(m.CreateAndFill(3, 2, 1.5), 0);
  ASSERT_EQ(m.GetSize(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m.GetData()[i], 1.5);
  EXPECT_EQ(m.CreateAndFill(0, 2, 1.5), 200);
  EXPECT_EQ(m.CreateAndFill(2, 0, 1.5), 201);
  ExpectEmpty(m, 2, 0);
  BoolMatrix mask;
  ASSERT_EQ(mask.CreateAndFill(2, 2, false), 0);
  for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(mask.GetData()[i]);
}

TEST(Matrix, GrowingAVectorKeepsEveryBufferValidAndDistinct) {
  std::vector<DoubleMatrix> maps(5);
  std::vector<const double*> buffers;
  for (size_t i = 0; i < maps.size(); ++i) {
    ASSERT_EQ(maps[i].CreateAndFill(4, 4, double(i)), 0);
    buffers.push_back(maps[i].GetData());
  }
  maps.resize(10);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(maps[i].GetData(), buffers[i]);
    for (size_t k = 0; k < 16; ++k) ASSERT_EQ(maps[i].GetData()[k], double(i));
  }
  for (size_t i = 5; i < 10; ++i) EXPECT_TRUE(maps[i].IsEmpty());
  // Copying the vector copies every buffer.
  const std::vector<DoubleMatrix> copy = maps;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NE(copy[i].GetData(), maps[i].GetData());
    EXPECT_EQ(copy[i].GetData()[15], double(i));
  }
}

TEST(Matrix, HugeRequestsGiveMinus10008WithoutThrowing) {
  // UINT_MAX^2 doubles do not fit in 64 bits of bytes; 2^62 bytes fit but
  // cannot be allocated.
  DoubleMatrix d;
  ASSERT_EQ(d.Create(2, 2), 0);
  int rtn = 0;
  EXPECT_NO_THROW(rtn = d.Create(UINT_MAX, UINT_MAX));
  EXPECT_EQ(rtn, -10008);
  ExpectEmpty(d, 0, 0);

  UCharMatrix u;
  EXPECT_NO_THROW(rtn = u.Create(1u << 31, 1u << 31));
  EXPECT_EQ(rtn, -10008);
  ExpectEmpty(u, 0, 0);

  // A copy of such a matrix is just as empty.
  const UCharMatrix copy(u);
  ExpectEmpty(copy, 0, 0);
}

TEST(Matrix, PoolBuffersAreAlignedAndNotFreedByTheMatrix) {
  MemoryPool pool(1024, 4096);
  UCharMatrix bytes(&pool);
  ASSERT_EQ(bytes.Create(3, 1), 0);  // leaves the pool's block at an odd offset
  EXPECT_FALSE(bytes.OwnsData());
  {
    DoubleMatrix m(&pool);
    ASSERT_EQ(m.CreateAndFill(3, 2, 2.5), 0);
    EXPECT_FALSE(m.OwnsData());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.GetData()) % alignof(double), 0u);
    EXPECT_EQ(m.GetData()[5], 2.5);
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_GE(pool.BlockBytes(), 3u + 48u);

    const DoubleMatrix copy(m);  // same pool, own buffer
    EXPECT_EQ(copy.GetMemoryPool(), &pool);
    EXPECT_FALSE(copy.OwnsData());
    EXPECT_NE(copy.GetData(), m.GetData());
    EXPECT_EQ(copy.GetData()[5], 2.5);

    DoubleMatrix large(&pool);
    ASSERT_EQ(large.Create(32, 32), 0);  // 8 KiB: a separate pool allocation
    EXPECT_EQ(pool.LargeCount(), 1u);
  }  // a matrix freeing pool memory would show up as a double free here

  // More than 4 GiB cannot be asked of the pool at all.
  DoubleMatrix tooLarge(&pool);
  const uint64_t before = pool.LargeBytes();
  EXPECT_EQ(tooLarge.Create(65536, 65536), -10008);
  ExpectEmpty(tooLarge, 0, 0);
  EXPECT_EQ(pool.LargeBytes(), before);
}

}  // namespace
}  // namespace tavri
