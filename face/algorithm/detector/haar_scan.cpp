/*
 * Turns a cascade model into flat arrays, binds its rectangles to an integral's row stride, and
 * builds integer integrals from 8-bit images. Build comes first and Bind reads its boxes and
 * stumps, so a rebuilt cascade or a different stride needs a new Bind. The evaluation templates
 * then combine the bound offsets with pointers into the integrals.
 */
#include "face/algorithm/detector/haar_scan.h"

namespace tavri {

void FlatCascade::Build(const HaarCascadeModel& model) {
  mStages.clear();
  mStumps.clear();
  mBoxes.clear();
  mWindowWidth = model.mWindowWidth;
  mWindowHeight = model.mWindowHeight;
  uint32_t next = 0;
  for (size_t j = 0; j < model.mStageSizes.size(); ++j) {
    // Stage sizes become consecutive half-open ranges: sizes 3 and 5 give [0, 3) and [3, 8). They
    // index mStumps directly, so their total must not exceed the stump count.
    const uint32_t begin = next;
    next += uint32_t(model.mStageSizes[j]);
    mStages.push_back({begin, next, model.mStageThresholds[j]});
  }
  for (size_t k = 0; k < model.mStumps.size(); ++k) {
    const HaarFeature& f = model.mFeatures[k];
    const StumpClassifier& s = model.mStumps[k];
    const uint32_t rectBegin = uint32_t(mBoxes.size());
    for (uint32_t r = 0; r < f.mRectCount; ++r)
      mBoxes.push_back({f.mLeft[r], f.mTop[r], f.mRight[r], f.mBottom[r], f.mNormalizedWeights[r]});
    mStumps.push_back({rectBegin, uint32_t(mBoxes.size()), uint32_t(f.mChannel), s.mThreshold,
                       s.mLeftValue, s.mRightValue});
  }
}

void HaarEvalCopy::Bind(const FlatCascade& cascade, uint32_t stride) {
  mStride = stride;
  mCorners.resize(cascade.mBoxes.size() * 4);
  int32_t* c = mCorners.data();
  for (const FlatCascade::Box& b : cascade.mBoxes) {
    // With a stride of 101, a box with left 2, top 3, right 8 and bottom 9 yields 305, 311, 911
    // and 917.
    const int32_t top = int32_t(b.top * stride), bottom = int32_t(b.bottom * stride);
    *c++ = top + int32_t(b.left);
    *c++ = top + int32_t(b.right);
    *c++ = bottom + int32_t(b.left);
    *c++ = bottom + int32_t(b.right);
  }
  // Clearing before the check keeps an early return from leaving records of a previous cascade;
  // one stump that does not fit disables packing for the whole cascade.
  mPacked.clear();
  for (const FlatCascade::Stump& s : cascade.mStumps)
    if (s.rectEnd - s.rectBegin > 3 || s.rectEnd == s.rectBegin) return;
  mPacked.resize(cascade.mStumps.size());
  for (size_t k = 0; k < cascade.mStumps.size(); ++k) {
    const FlatCascade::Stump& s = cascade.mStumps[k];
    PackedStump& p = mPacked[k];
    p = PackedStump();  // zero corners and weights: the empty third box
    for (uint32_t r = 0; r < s.rectEnd - s.rectBegin; ++r) {
      for (int i = 0; i < 4; ++i) p.corners[r][i] = mCorners[4 * (s.rectBegin + r) + i];
      p.weights[r] = cascade.mBoxes[s.rectBegin + r].weight;
    }
    p.threshold = s.threshold;
    // The evaluator indexes values with the comparison result, so false (0) must select the right
    // value.
    p.values[0] = s.rightValue;
    p.values[1] = s.leftValue;
  }
}

void BuildIntegerIntegrals(const unsigned char* image, int imageWidth, int imageHeight,
                           const std::vector<int>& rows, const std::vector<int>& cols,
                           std::vector<uint32_t>* plain, std::vector<uint32_t>* squared) {
  const size_t width = cols.size(), height = rows.size(), stride = width + 1;
  plain->assign(stride * (height + 1), 0);
  squared->assign(stride * (height + 1), 0);
  uint32_t* p = plain->data();
  uint32_t* q = squared->data();
  for (size_t y = 0; y < height; ++y) {
    // A row index outside the image leaves src null; its pixels count as 0, and the output row
    // still copies the sums from above.
    const int sy = rows[y];
    const unsigned char* src =
        sy >= 0 && sy < imageHeight ? image + size_t(sy) * size_t(imageWidth) : nullptr;
    uint32_t rowSum = 0, rowSquares = 0;
    uint32_t* pRow = p + (y + 1) * stride;
    uint32_t* qRow = q + (y + 1) * stride;
    const uint32_t* pAbove = pRow - stride;
    const uint32_t* qAbove = qRow - stride;
    for (size_t x = 0; x < width; ++x) {
      const int sx = cols[x];
      const uint32_t v = src && sx >= 0 && sx < imageWidth ? src[sx] : 0;
      rowSum += v;
      // Squares may wrap, from 66,052 pixels of value 255 onwards. The unsigned subtraction in
      // BoxSum cancels the wrap, so the sums must stay uint32_t.
      rowSquares += v * v;
      pRow[x + 1] = pAbove[x + 1] + rowSum;
      qRow[x + 1] = qAbove[x + 1] + rowSquares;
    }
  }
}

}  // namespace tavri
