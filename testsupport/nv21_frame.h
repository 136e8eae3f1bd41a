// Synthetic NV21 camera frames whose bytes encode their own position, so that
// every pixel converted from them names the frame pixel it came from.
//
// Pixel (x, y) lies in the 2 x 2 chroma block (x/2, y/2) with the block index
// code = (y/2) * (W/2) + x/2. The bytes are
//   luma    Y = 64 + (x & 1) + 2*(y & 1) + 4*(code % 32)         (64 .. 191)
//   chroma  V = 128 + dv, U = 128 + du, with dv in [-46, 46], du in [-36, 36]
//           and (dv + 46) + 93*(du + 36) = code / 32.
// Within these ranges the integer colour conversion never saturates and is
// one-to-one in u and v, so (r, g, b, grey) of a converted pixel determines
// (x, y). Frames of up to kMaxBlocks blocks (for example 960 x 720) decode
// uniquely; larger frames repeat their codes and are for timing only.
#pragma once

#include <cstdint>
#include <vector>

#include "common/utility/geometry.h"

namespace tavri {
namespace test {

class PositionCodedNv21Frame {
 public:
  static constexpr int64_t kMaxBlocks = int64_t(93) * 73 * 32;

  // width and height are even and positive.
  PositionCodedNv21Frame(int width, int height);

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  // Exactly width*height*3/2 bytes.
  const std::vector<unsigned char>& Bytes() const { return mBytes; }
  const unsigned char* Data() const { return mBytes.data(); }
  int Length() const { return int(mBytes.size()); }

  unsigned char Luma(int x, int y) const { return mBytes[size_t(y) * mWidth + x]; }
  unsigned char V(int x, int y) const { return mBytes[ChromaIndex(x, y)]; }
  unsigned char U(int x, int y) const { return mBytes[ChromaIndex(x, y) + 1]; }

  // Whether every position has its own code.
  bool IsDecodable() const;
  // The frame position whose conversion is (r, g, b) with grey value gray;
  // false when no position of this frame converts to these values.
  bool Decode(int r, int g, int b, int gray, Point2Di* position) const;

 private:
  size_t ChromaIndex(int x, int y) const {
    return size_t(mWidth) * mHeight + size_t(y / 2) * mWidth + size_t(2 * (x / 2));
  }

  int mWidth;
  int mHeight;
  std::vector<unsigned char> mBytes;
};

}  // namespace test
}  // namespace tavri
