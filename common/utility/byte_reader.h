// Bounds-checked little-endian reads over a byte string (model files). A read
// that would pass the end fails and leaves the position where it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tavri {

// Keeps a pointer into the string without copying it, so the string must outlive the reader and
// stay unmodified. The offset never exceeds the size, which keeps Remaining from wrapping below
// zero.
class ByteReader {
 public:
  explicit ByteReader(const std::string& data, size_t offset = 0)
      : mData(reinterpret_cast<const unsigned char*>(data.data())),
        mSize(data.size()),
        mOffset(offset < data.size() ? offset : data.size()) {}

  size_t Offset() const { return mOffset; }
  void Seek(size_t offset) { mOffset = offset < mSize ? offset : mSize; }
  size_t Remaining() const { return mSize - mOffset; }

  // Points at the next count bytes and skips them.
  bool ReadBytes(size_t count, const unsigned char** bytes) {
    // Comparing with what remains avoids adding count to the offset, a sum that could overflow for
    // a huge count.
    if (count > Remaining()) return false;
    *bytes = mData + mOffset;
    mOffset += count;
    return true;
  }
  bool ReadUInt8(uint32_t* value) { return ReadBits(1, value); }
  // The byte passes through int8_t to extend its sign: 0xfe becomes -2, not 254.
  bool ReadInt8(int32_t* value) {
    uint32_t bits = 0;
    if (!ReadBits(1, &bits)) return false;
    *value = int8_t(uint8_t(bits));
    return true;
  }
  bool ReadUInt16(uint32_t* value) { return ReadBits(2, value); }
  bool ReadUInt32(uint32_t* value) { return ReadBits(4, value); }
  bool ReadInt32(int32_t* value) {
    uint32_t bits = 0;
    if (!ReadBits(4, &bits)) return false;
    *value = int32_t(bits);
    return true;
  }
  bool ReadFloat32(float* value) {
    uint32_t bits = 0;
    if (!ReadBits(4, &bits)) return false;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(value, &bits, sizeof(float));
    return true;
  }
  bool ReadFloat64(double* value) {
    uint64_t bits = 0;
    if (!ReadBits(8, &bits)) return false;
    std::memcpy(value, &bits, sizeof(double));
    return true;
  }

 private:
  template <typename U>
  bool ReadBits(size_t size, U* bits) {
    const unsigned char* p = nullptr;
    if (!ReadBytes(size, &p)) return false;
    U v = 0;
    // Goes from the last byte to the first, whatever the host's byte order: 34 12 gives 0x12, then
    // 0x1200 | 0x34 = 0x1234.
    for (size_t i = size; i-- > 0;) v = static_cast<U>((v << 8) | p[i]);
    *bits = v;
    return true;
  }

  const unsigned char* mData;
  size_t mSize;
  size_t mOffset;
};

}  // namespace tavri
