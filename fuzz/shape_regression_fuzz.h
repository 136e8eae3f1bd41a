// What the shape-regression harnesses share: the picture a loaded model
// aligns a face on, and the settings naming one landmark per model point.
#pragma once

#include "common/image/image_base_cimg.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace fuzz {

// 96 x 80 grey with edges of many directions; the face box (20, 16, 48, 40).
inline const ImageBaseCImg<unsigned char>& ShapePicture() {
  static const ImageBaseCImg<unsigned char> picture = [] {
    ImageBaseCImg<unsigned char> image(96, 80, 1);
    for (unsigned y = 0; y < 80; ++y)
      for (unsigned x = 0; x < 96; ++x) image.SetPixel(x, y, 0, static_cast<unsigned char>((x * 7 + y * 13) ^ (x * y)));
    return image;
  }();
  return picture;
}

inline face::DetectedRect ShapeDetection(int rotation) {
  face::DetectedRect detection;
  detection.mDetRect = Rect(20, 16, 48, 40);
  detection.mDetInplaneRot = rotation;
  return detection;
}

// Ids 1..n, distinct names for up to 150 points; false for more points.
template <typename Settings>
bool NameEveryPoint(int n, Settings* settings) {
  if (n > face::kFacialLandmarkCount - 1) return false;
  for (int id = 1; id <= n; ++id) settings->mLandmarks.mLandmarkIds.push_back(id);
  return true;
}

}  // namespace fuzz
}  // namespace tavri
