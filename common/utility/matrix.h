// Dense row-major matrices: element (column c, row r) is GetData()[r * GetCols() + c].
// Created empty, sized by Create, filled through the data pointer. Copies are
// deep; a move hands the buffer over and leaves the source empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "common/utility/memory_pool.h"
#include "common/utility/status.h"

namespace tavri {

template <typename T>
class Matrix {
 public:
  Matrix() = default;
  // Buffers come from pool (not owned; it must outlive the matrix's use of them).
  explicit Matrix(MemoryPool* pool) : mpMemPool(pool) {}
  ~Matrix() { Release(); }

  // A copy owns a buffer of its own with the same elements and uses the same
  // pool. When that buffer cannot be obtained the copy is empty (sizes 0).
  Matrix(const Matrix& other) : mpMemPool(other.mpMemPool) { CopyElementsFrom(other); }
  // Keeps this matrix's pool.
  Matrix& operator=(const Matrix& other) {
    if (this != &other) CopyElementsFrom(other);
    return *this;
  }
  Matrix(Matrix&& other) noexcept
      : mCols(other.mCols),
        mRows(other.mRows),
        mpData(other.mpData),
        mpMemPool(other.mpMemPool),
        mOwnsData(other.mOwnsData) {
    other.Forget();
  }
  Matrix& operator=(Matrix&& other) noexcept {
    if (this != &other) {
      Release();
      mCols = other.mCols;
      mRows = other.mRows;
      mpData = other.mpData;
      mpMemPool = other.mpMemPool;
      mOwnsData = other.mOwnsData;
      other.Forget();
    }
    return *this;
  }

  // Releases the current buffer, records the sizes, then: 200 for zero
  // columns, 201 for zero rows, -10008 (matrix empty, sizes 0) when the
  // buffer cannot be obtained, else 0. The elements are not initialised. An
  // owned heap buffer of the same element count is kept instead of released.
  int Create(unsigned cols, unsigned rows) {
    if (mOwnsData && mpMemPool == nullptr && cols != 0 && rows != 0 &&
        uint64_t(cols) * uint64_t(rows) == uint64_t(GetSize())) {
      mCols = cols;
      mRows = rows;
      return status::kOk;
    }
    Release();
    mCols = cols;
    mRows = rows;
    if (cols == 0) return status::kMatrixZeroColumns;
    if (rows == 0) return status::kMatrixZeroRows;
    const uint64_t count = uint64_t(cols) * uint64_t(rows);
    mpData = mpMemPool ? AllocateFromPool(count) : AllocateFromHeap(count);
    if (!mpData) {
      mCols = 0;
      mRows = 0;
      return status::kObjectMissing;
    }
    mOwnsData = (mpMemPool == nullptr);
    return status::kOk;
  }

  // Create, then every element set to value.
  int CreateAndFill(unsigned cols, unsigned rows, T value) {
    const int rtn = Create(cols, rows);
    if (rtn != 0) return rtn;
    const size_t count = GetSize();
    for (size_t i = 0; i < count; ++i) mpData[i] = value;
    return status::kOk;
  }

  // Frees an owned buffer and empties the matrix; harmless when repeated.
  void Release() {
    if (mOwnsData) delete[] mpData;
    Forget();
  }

  unsigned GetCols() const { return mCols; }
  unsigned GetRows() const { return mRows; }
  // Number of elements: cols * rows.
  size_t GetSize() const { return size_t(mCols) * size_t(mRows); }
  bool IsEmpty() const { return mpData == nullptr; }
  bool OwnsData() const { return mOwnsData; }
  T* GetData() { return mpData; }
  const T* GetData() const { return mpData; }
  MemoryPool* GetMemoryPool() const { return mpMemPool; }

 private:
  void Forget() {
    mCols = 0;
    mRows = 0;
    mpData = nullptr;
    mOwnsData = false;
  }

  static T* AllocateFromHeap(uint64_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
    return new (std::nothrow) T[size_t(count)];
  }

  // Pool memory is aligned only as far as earlier request sizes imply, so a
  // request is padded to align the elements.
  T* AllocateFromPool(uint64_t count) {
    constexpr uint64_t kAlign = alignof(T);
    const uint64_t limit = std::numeric_limits<unsigned>::max();
    if (count > (limit - (kAlign - 1)) / sizeof(T)) return nullptr;
    void* raw = mpMemPool->Allocate(unsigned(count * sizeof(T) + (kAlign - 1)));
    if (!raw) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (address + (kAlign - 1)) & ~uintptr_t(kAlign - 1);
    return reinterpret_cast<T*>(aligned);
  }

  void CopyElementsFrom(const Matrix& other) {
    if (other.mpData == nullptr) {
      Release();
      mCols = other.mCols;
      mRows = other.mRows;
      return;
    }
    if (Create(other.mCols, other.mRows) != 0) return;
    const size_t count = GetSize();
    for (size_t i = 0; i < count; ++i) mpData[i] = other.mpData[i];
  }

  unsigned mCols = 0;
  unsigned mRows = 0;
  T* mpData = nullptr;
  MemoryPool* mpMemPool = nullptr;
  bool mOwnsData = false;
};

using DoubleMatrix = Matrix<double>;
using FloatMatrix = Matrix<float>;
// One byte per element holding 0 or 1.
using BoolMatrix = Matrix<bool>;
using UCharMatrix = Matrix<unsigned char>;

static_assert(sizeof(bool) == 1, "BoolMatrix elements are one byte");

}  // namespace tavri
