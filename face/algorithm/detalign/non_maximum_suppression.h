// Non-maximum suppression of face lists: boxes ordered by score are grouped
// with the first earlier group they overlap enough, and every group becomes
// its best face with the exp(score)-weighted mean of the group's boxes.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {

struct NmsParam {
  // Mode numbers (inter: the intersection with the group's first box, a: the
  // box's own area, b: that first box's area, t: mOverlap):
  static constexpr int32_t kModeNone = 0;   // every box its own group
  static constexpr int32_t kModeEither = 1; // inter / a > t or inter / b > t
  static constexpr int32_t kModeOwn = 2;    // inter / a > t
  static constexpr int32_t kModeGroup = 3;  // inter / b > t
  static constexpr int32_t kModeIoU = 4;    // inter / (a + b - inter) > t
  static constexpr int32_t kScoreDetection = 0;  // mDetScore of mFaceDet
  static constexpr int32_t kScoreAlignment = 1;  // mAlignConfidence of mFaceAlign

  double mOverlap = 0.2;
  int32_t mMode = kModeNone;  // any other value groups like kModeNone
  int32_t mScoreType = kScoreDetection;

  // "overlap", "mode", "score_type", each optional; -10309 for a wrong type.
  int Load(const Json::Value& config);
};

struct NmsBox {
  Rect mBox;
  double mScore = 0.0;
  int32_t mIndex = 0;  // the face's position in the input list
};

class NmsBoxSet {
 public:
  // Groups mBoxes; *out gets one representative per group in creation order:
  // its first (best) box's score and index with the merged box. mGroups[i]
  // is the group of mBoxes[i], -1 for a box without area. Always 0.
  int Cluster(const NmsParam& param, std::vector<NmsBox>* out);

  std::vector<NmsBox> mBoxes;
  std::vector<int> mGroups;
};

// out := one face per group: a copy of the group's best face with the merged
// box. -10000 (out unchanged) when a face lacks the enabled parts its score
// needs; a score type other than 0 and 1 returns 0 and leaves out untouched.
// out may be &faces.
int NonMaximumSuppression(const std::vector<FaceResult>& faces, const NmsParam& param,
                          std::vector<FaceResult>* out);

}  // namespace face
}  // namespace tavri
