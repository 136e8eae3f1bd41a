// The per-window core of the Haar cascade scan: the cascade flattened into
// contiguous arrays, corner offsets bound to an integral's row stride, window
// normalisation and cascade evaluation over plain or integer integrals.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "face/algorithm/detector/haar_cascade.h"

namespace tavri {

class FlatCascade {
 public:
  struct Stage {
    uint32_t begin, end;  // stumps [begin, end)
    double threshold;
  };
  struct Stump {
    uint32_t rectBegin, rectEnd;  // rectangles [rectBegin, rectEnd)
    uint32_t channel;
    double threshold, leftValue, rightValue;
  };
  struct Box {
    uint32_t left, top, right, bottom;
    double weight;  // normalised
  };

  void Build(const HaarCascadeModel& model);

  std::vector<Stage> mStages;
  std::vector<Stump> mStumps;
  std::vector<Box> mBoxes;
  int32_t mWindowWidth = 0;
  int32_t mWindowHeight = 0;
};

// One evaluation copy: the four integral offsets of every rectangle,
// relative to the window origin, for one row stride. Cascades whose stumps have
// at most three rectangles (OpenCV's all do) also get every stump packed into
// one record, so the window loop reads one contiguous array.
struct HaarEvalCopy {
  // Stumps of fewer rectangles carry more of weight 0 over an empty box, so
  // every stump is evaluated the same way (adding 0.0 changes no sum).
  struct PackedStump {
    int32_t corners[3][4];
    double weights[3];
    double threshold;
    double values[2];  // right value, then left value (taken below the threshold)
  };

  void Bind(const FlatCascade& cascade, uint32_t stride);

  std::vector<int32_t> mCorners;  // 4 per rectangle: top-left, top-right, bottom-left, bottom-right
  std::vector<PackedStump> mPacked;  // empty unless every stump fits
  uint32_t mStride = 0;
};

// The variance-normalisation window for one integral stride.
struct NormWindow {
  int32_t tl = 0, tr = 0, bl = 0, br = 0;
  double inverseArea = 0;
};

template <typename T>
inline double BoxSum(const T* base, const int32_t* c) {
  return double(base[c[0]] - base[c[1]] - base[c[2]] + base[c[3]]);
}

// Integer integrals wrap modulo 2^32: a box sum is exact while the true sum
// stays below 2^32, which every window of the supported sizes does.
template <>
inline double BoxSum<uint32_t>(const uint32_t* base, const int32_t* c) {
  return double(uint32_t(base[c[0]] - base[c[1]] - base[c[2]] + base[c[3]]));
}

// 1 / standard deviation of the window at plain/squared (already offset to
// the window), or keep when the variance is not positive.
template <typename T>
inline double WindowNorm(const T* plain, const T* squared, const NormWindow& w, double keep) {
  const int32_t c[4] = {w.tl, w.tr, w.bl, w.br};
  const double m = BoxSum(plain, c) * w.inverseArea;
  const double v = BoxSum(squared, c) * w.inverseArea - m * m;
  return v > 0 ? 1.0 / std::sqrt(v) : keep;
}

// The stage loop: output(k) is the output of stump k. Returns the number of
// stages passed; *score is the sum of the last stage evaluated.
template <typename StumpOutput>
inline uint32_t RunStages(const FlatCascade& cascade, StumpOutput output, double* score) {
  const uint32_t stageCount = uint32_t(cascade.mStages.size());
  double sum = 0;
  for (uint32_t j = 0; j < stageCount; ++j) {
    const FlatCascade::Stage& stage = cascade.mStages[j];
    sum = 0;
    for (uint32_t k = stage.begin; k < stage.end; ++k) sum += output(k);
    if (sum < stage.threshold) {
      *score = sum;
      return j;
    }
  }
  *score = sum;
  return stageCount;
}

// Runs the cascade on the window whose integral elements start at
// channels[k] (one pointer per source, already offset to the window).
template <typename T>
inline uint32_t EvaluateCascade(const FlatCascade& cascade, const HaarEvalCopy& copy,
                                const T* const* channels, const double* norms, double* score) {
  const FlatCascade::Stump* stumps = cascade.mStumps.data();
  const FlatCascade::Box* boxes = cascade.mBoxes.data();
  const int32_t* corners = copy.mCorners.data();
  return RunStages(
      cascade,
      [&](uint32_t k) {
        const FlatCascade::Stump& s = stumps[k];
        const T* base = channels[s.channel];
        double value = 0;
        for (uint32_t r = s.rectBegin; r < s.rectEnd; ++r)
          value += boxes[r].weight * BoxSum(base, corners + 4 * r);
        value *= norms[s.channel];
        return value < s.threshold ? s.leftValue : s.rightValue;
      },
      score);
}

// EvaluateCascade for one source over an integer integral, on packed stumps.
inline uint32_t EvaluatePackedCascade(const FlatCascade& cascade, const HaarEvalCopy& copy,
                                      const uint32_t* base, double norm, double* score) {
  const HaarEvalCopy::PackedStump* stumps = copy.mPacked.data();
  return RunStages(
      cascade,
      [&](uint32_t k) {
        const HaarEvalCopy::PackedStump& s = stumps[k];
        double value = s.weights[0] * BoxSum(base, s.corners[0]);
        value += s.weights[1] * BoxSum(base, s.corners[1]);
        value += s.weights[2] * BoxSum(base, s.corners[2]);
        value *= norm;
        return s.values[value < s.threshold];
      },
      score);
}

// Plain (and squared) integral of an 8-bit image sampled through row and
// column tables (a negative index reads as 0), in (width + 1) x (height + 1)
// elements with row 0 and column 0 zero.
void BuildIntegerIntegrals(const unsigned char* image, int imageWidth, int imageHeight,
                           const std::vector<int>& rows, const std::vector<int>& cols,
                           std::vector<uint32_t>* plain, std::vector<uint32_t>* squared);

}  // namespace tavri
