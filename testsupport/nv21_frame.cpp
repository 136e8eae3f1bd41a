/*
 * Writes each block's index into its bytes as mixed-radix digits and reads it back from converted
 * colours. The constructor puts the lowest digit, with the pixel's place in the block, into luma
 * and the other two into V and U. Decode recovers the digits from red, blue and grey, checks them
 * against green, and rebuilds the position.
 */
#include "testsupport/nv21_frame.h"

#include "common/image/image_helper.h"

namespace tavri {
namespace test {
namespace {

constexpr int kLumaBase = 64;
constexpr int kLumaCodes = 32;  // block-code values carried by the luma byte
// The extremes stay within a byte: 64 + ((11 * -46) >> 3) = 0 and 191 + ((11 * 46) >> 3) = 254.
constexpr int kDvRange = 46;    // dv in [-46, 46]: 93 values
constexpr int kDuRange = 36;    // du in [-36, 36]: 73 values
constexpr int kDvCount = 2 * kDvRange + 1;

// The v' (or u') in [-range, range] whose chroma term, added to the luma, gives
// channel; false when there is none.
template <typename Term>
bool InvertChroma(int channel, int luma, int range, Term term, int* delta) {
  // Both terms passed in grow by at least 1 per step of d, so at most one d matches and the search
  // order doesn't matter.
  for (int d = -range; d <= range; ++d) {
    if (luma + term(d) == channel) {
      *delta = d;
      return true;
    }
  }
  return false;
}

}  // namespace

PositionCodedNv21Frame::PositionCodedNv21Frame(int width, int height)
    : mWidth(width), mHeight(height), mBytes(size_t(width) * height * 3 / 2) {
  const int blocksPerRow = width / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Code 100 splits into luma digit 4 and chroma code 3, giving dv = -43 and du = -36, hence V
      // = 85 and U = 92.
      const int64_t code = (int64_t(y / 2) * blocksPerRow + x / 2) % kMaxBlocks;
      mBytes[size_t(y) * width + x] =
          (unsigned char)(kLumaBase + (x & 1) + 2 * (y & 1) + 4 * (code % kLumaCodes));
      // The four pixels of a block share one chroma pair, so only the top left one writes it.
      if ((x & 1) == 0 && (y & 1) == 0) {
        const int64_t chromaCode = code / kLumaCodes;
        const int dv = int(chromaCode % kDvCount) - kDvRange;
        const int du = int(chromaCode / kDvCount) - kDuRange;
        mBytes[ChromaIndex(x, y)] = (unsigned char)(128 + dv);
        mBytes[ChromaIndex(x, y) + 1] = (unsigned char)(128 + du);
      }
    }
  }
}

bool PositionCodedNv21Frame::IsDecodable() const {
  return int64_t(mWidth / 2) * (mHeight / 2) <= kMaxBlocks;
}

bool PositionCodedNv21Frame::Decode(int r, int g, int b, int gray, Point2Di* position) const {
  if (gray < kLumaBase || gray >= kLumaBase + 4 * kLumaCodes) return false;
  int dv = 0;
  int du = 0;
  if (!InvertChroma(r, gray, kDvRange, [](int d) { return (11 * d) >> 3; }, &dv)) return false;
  if (!InvertChroma(b, gray, kDuRange, [](int d) { return (887 * d) >> 9; }, &du)) return false;
  int rr = 0, gg = 0, bb = 0;
  // Green took no part in the inversion; converting forward again rejects colours whose green
  // doesn't fit.
  YuvToRgb(gray, 128 + du, 128 + dv, &rr, &gg, &bb);
  if (rr != r || gg != g || bb != b) return false;

  const int offset = gray - kLumaBase;
  const int64_t code =
      (int64_t(dv + kDvRange) + int64_t(kDvCount) * (du + kDuRange)) * kLumaCodes + offset / 4;
  const int blocksPerRow = mWidth / 2;
  const int64_t x = 2 * (code % blocksPerRow) + (offset & 1);
  const int64_t y = 2 * (code / blocksPerRow) + ((offset >> 1) & 1);
  // A valid code can still lie past the last block of a small frame. position is written only on
  // success.
  if (x >= mWidth || y >= mHeight) return false;
  position->x = int(x);
  position->y = int(y);
  return true;
}

}  // namespace test
}  // namespace tavri
