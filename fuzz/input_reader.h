// Fixed-width little-endian fields from the front of a harness input; past
// the end every field reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavri {
namespace fuzz {

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  uint8_t U8() { return uint8_t(Take(1)); }
  uint16_t U16() { return uint16_t(Take(2)); }
  int32_t I32() { return int32_t(uint32_t(Take(4))); }
  float F32() {
    const uint32_t bits = uint32_t(Take(4));
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  double F64() {
    const uint64_t bits = Take(8);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  // Every byte not read yet.
  std::vector<unsigned char> Rest() {
    std::vector<unsigned char> rest(mData + mOffset, mData + mSize);
    mOffset = mSize;
    return rest;
  }

 private:
  uint64_t Take(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
      if (mOffset < mSize) value |= uint64_t(mData[mOffset++]) << (8 * i);
    }
    return value;
  }

  const uint8_t* mData;
  size_t mSize;
  size_t mOffset = 0;
};

}  // namespace fuzz
}  // namespace tavri
