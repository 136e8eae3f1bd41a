// The HSR shape model: a mean shape in face-box units and a cascade of
// stages, each a sparse 8-bit linear regression from HOG descriptors sampled
// around the landmarks to a shape increment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"

namespace tavri {

class ByteReader;

namespace face {

struct HSRStage {
  static constexpr int32_t kNoFeatures = 0;
  static constexpr int32_t kHogFeatures = 1;

  int32_t mFeatureType = kNoFeatures;
  float mHalfSize = 0.0f;     // half the patch side, mean-shape units
  int32_t mBinSize = 0;       // HOG cell size c
  int32_t mPatchHeight = 0;   // B, pixels
  int32_t mPatchWidth = 0;    // A, pixels
  // Kept weights (|w| > 3), row after row, each row in column order.
  // A stage that keeps at least a fifth of its weights holds them densely
  // instead (R x C, row-major, the dropped ones 0), which is both smaller and
  // faster; the sums are the same.
  std::vector<int8_t> mValues;
  std::vector<int32_t> mColumns;
  std::vector<int32_t> mRowCounts;  // one per regression row (2n)
  std::vector<int8_t> mDense;
  double mScale = 0.0;              // dequantisation factor
  int32_t mColumnCount = 0;         // feature length C
};

class HSRShapeRegressionModel {
 public:
  // "common_path" (optional), "is_binary_model" (optional, must be true:
  // -10001 otherwise), "model" (required); the file "common_path" + "/" +
  // "model", or "model" alone without a common path.
  int Load(const Json::Value& config);
  // -10013 for a file that cannot be opened or ends early, -10031 for an
  // unknown feature type or an inconsistent field, -10001 for an
  // uncompressed stage. The stages read before a failure stay.
  int LoadBinaryModel(const std::string& path);
  // The same over the file's bytes.
  int LoadBinary(const std::string& bytes);

  int GetPointCount() const { return mPointCount; }
  const std::vector<Point2Df>& GetMeanShape() const { return mMeanShape; }
  const std::vector<HSRStage>& GetStages() const { return mStages; }

 private:
  void Reset();
  int ReadStage(ByteReader* reader, HSRStage* stage) const;

  int16_t mPointCount = 0;
  std::vector<Point2Df> mMeanShape;
  std::vector<HSRStage> mStages;
};

}  // namespace face
}  // namespace tavri
