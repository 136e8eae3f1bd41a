/*
 * Parses a binary model into a mean shape and a list of regression stages. Loading goes from the
 * configuration to a path, to the file's bytes and then through one reader that moves forward
 * only, so fields must be read in exactly the stored order. Sizes taken from the data are compared
 * with the bytes left before they are used to allocate. Each stage's 8-bit weights are thinned and
 * kept in whichever of two layouts is estimated to be smaller.
 */
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression_model.h"

#include <cmath>
#include <new>

#include "common/utility/byte_reader.h"
#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/algorithm/alignment/shape_regression_common.h"

namespace tavri {
namespace face {
namespace {

// Fewest bytes a stage can take: type, compressed flag, scale, C and R.
constexpr size_t kMinStageBytes = 4 + 4 + 8 + 4 + 4;
// Number of features per inner HOG cell, used to check a stage's column count against its patch
// geometry.
constexpr int kReducedHogLength = 22;
// Quantised weights of -3 to 3 are dropped.
constexpr int kSmallestKeptWeight = 4;
// A kept weight takes five bytes in the sparse form, a weight one byte in the dense form.
constexpr uint64_t kDenseBytesPerKeptWeight = 5;

}  // namespace

int HSRShapeRegressionModel::Load(const Json::Value& config) {
  std::string path;
  bool binary = false;
  const int code = ReadShapeModelFile(config, &path, &binary);
  if (code != 0) return code;
  if (!binary) {
    TAVRI_LOG(kLogError) << "it must be binary model!";
    return status::kNotSupported;
  }
  return LoadBinaryModel(path);
}

// An unreadable file and data that ends too early give the same code.
int HSRShapeRegressionModel::LoadBinaryModel(const std::string& path) {
  std::string bytes;
  if (ReadFileToString(path, &bytes) != 0) return status::kShapeModelOpenFailed;
  return LoadBinary(bytes);
}

// Runs before parsing, so that loading a second model does not append its stages to the first
// one's.
void HSRShapeRegressionModel::Reset() {
  mPointCount = 0;
  mMeanShape.clear();
  mStages.clear();
}

// The layout is a 32-bit stage count, a 16-bit point count, two doubles per point and then the
// stages.
int HSRShapeRegressionModel::LoadBinary(const std::string& bytes) {
  Reset();
  try {
    ByteReader reader(bytes);
    int32_t stageCount = 0;
    uint32_t pointBits = 0;
    if (!reader.ReadInt32(&stageCount) || !reader.ReadUInt16(&pointBits))
      return status::kShapeModelOpenFailed;
    // The 16 bits are taken as signed: 0xFFFF becomes -1 and is rejected below, and the largest
    // possible count is 32767.
    const int16_t pointCount = int16_t(uint16_t(pointBits));
    if (stageCount < 0 || pointCount < 1) {
      TAVRI_LOG(kLogError) << "invalid HSR stage or point count: " << stageCount << ", " << pointCount;
      return status::kInvalidValue;
    }
    // A point takes two 8-byte doubles, so 68 points need 1088 bytes. Having checked this, the
    // loop can ignore the results of its reads.
    if (size_t(pointCount) * 16 > reader.Remaining()) return status::kShapeModelOpenFailed;
    std::vector<Point2Df> mean(static_cast<size_t>(pointCount));
    for (Point2Df& p : mean) {
      reader.ReadFloat64(&p.x);
      reader.ReadFloat64(&p.y);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        TAVRI_LOG(kLogError) << "non-finite HSR mean shape";
        return status::kInvalidValue;
      }
    }
    // Bounds the reserve below by the size of the data: 5 stages need at least 5 x 24 = 120 bytes.
    if (uint64_t(stageCount) * kMinStageBytes > reader.Remaining()) return status::kShapeModelOpenFailed;
    mPointCount = pointCount;
    mMeanShape = std::move(mean);
    mStages.reserve(size_t(stageCount));
    for (int32_t t = 0; t < stageCount; ++t) {
      HSRStage stage;
      const int code = ReadStage(&reader, &stage);
      if (code != 0) return code;
      mStages.push_back(std::move(stage));
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// A stage without features still carries a scale, dimensions and weights, which must be consumed
// for the next stage to start at the right byte.
int HSRShapeRegressionModel::ReadStage(ByteReader* reader, HSRStage* stage) const {
  if (!reader->ReadInt32(&stage->mFeatureType)) return status::kShapeModelOpenFailed;
  if (stage->mFeatureType != HSRStage::kNoFeatures && stage->mFeatureType != HSRStage::kHogFeatures) {
    TAVRI_LOG(kLogError) << "no such a local feature type: " << stage->mFeatureType;
    return status::kInvalidValue;
  }
  const bool hog = stage->mFeatureType == HSRStage::kHogFeatures;
  // These four fields are present only in HOG stages, and the height comes before the width.
  if (hog && (!reader->ReadFloat32(&stage->mHalfSize) || !reader->ReadInt32(&stage->mBinSize) ||
              !reader->ReadInt32(&stage->mPatchHeight) || !reader->ReadInt32(&stage->mPatchWidth))) {
    return status::kShapeModelOpenFailed;
  }
  int32_t compressed = 0;
  if (!reader->ReadInt32(&compressed)) return status::kShapeModelOpenFailed;
  if (compressed == 0) {
    TAVRI_LOG(kLogError) << "HSR model must be compressed version!";
    return status::kNotSupported;
  }
  int32_t columns = 0, rows = 0;
  if (!reader->ReadFloat64(&stage->mScale) || !reader->ReadInt32(&columns) || !reader->ReadInt32(&rows))
    return status::kShapeModelOpenFailed;

  // Two rows per point, x and y. Regress takes its row count from the points, not from the stage,
  // and depends on this.
  bool valid = std::isfinite(stage->mScale) && columns >= 0 && rows == 2 * int32_t(mPointCount);
  if (hog) {
    const int32_t c = stage->mBinSize;
    // The test c > 0 must stand before the divisions. At least 3 cells each way are needed because
    // the outer ring is dropped, leaving n - 2.
    valid = valid && std::isfinite(stage->mHalfSize) && stage->mHalfSize > 0.0f && c > 0 &&
            stage->mPatchWidth / c >= 3 && stage->mPatchHeight / c >= 3;
    if (valid) {
      // C must be n times the reduced HOG length of one patch.
      const int64_t cells = int64_t(stage->mPatchWidth / c - 2) * int64_t(stage->mPatchHeight / c - 2);
      // A 32 x 32 patch with bins of 8 leaves 2 x 2 = 4 cells, so 68 points need 4 x 68 x 22 =
      // 5984 columns. The limit on cells keeps the product within 64 bits.
      valid = cells <= INT32_MAX && cells * mPointCount * kReducedHogLength == columns;
    }
  }
  if (!valid) {
    TAVRI_LOG(kLogError) << "inconsistent HSR stage: " << columns << " columns, " << rows << " rows";
    return status::kInvalidValue;
  }
  // With rows at most 65534 and columns below 2^31 the product fits easily in 64 bits, though not
  // in 32.
  const uint64_t count = uint64_t(rows) * uint64_t(columns);
  const unsigned char* weights = nullptr;
  if (count > reader->Remaining() || !reader->ReadBytes(size_t(count), &weights))
    return status::kShapeModelOpenFailed;

  stage->mColumnCount = columns;
  // The byte is read as signed: 0xFC is -4 and is kept, 0xFD is -3 and is dropped.
  auto kept = [](unsigned char byte) {
    const int8_t q = int8_t(byte);
    return q >= kSmallestKeptWeight || q <= -kSmallestKeptWeight;
  };
  uint64_t keptCount = 0;
  for (uint64_t i = 0; i < count; ++i) keptCount += kept(weights[i]);
  // A sparse entry is one value byte plus a four-byte column. Of 1000 weights, 200 kept would take
  // 1000 bytes and the dense form is chosen; 199 would take 995 and the sparse form is.
  if (keptCount * kDenseBytesPerKeptWeight >= count) {
    stage->mDense.resize(size_t(count));
    // Dropped weights are stored as 0, so the dense sums match what the sparse form would give.
    for (uint64_t i = 0; i < count; ++i) stage->mDense[i] = kept(weights[i]) ? int8_t(weights[i]) : int8_t(0);
    return status::kOk;
  }
  stage->mRowCounts.assign(size_t(rows), 0);
  stage->mValues.reserve(size_t(keptCount));
  stage->mColumns.reserve(size_t(keptCount));
  // Values and columns are pushed in step, row by row with rising columns, because Regress walks
  // both arrays once from front to back.
  for (int32_t r = 0; r < rows; ++r) {
    const unsigned char* row = weights + size_t(r) * size_t(columns);
    for (int32_t col = 0; col < columns; ++col) {
      if (kept(row[col])) {
        stage->mValues.push_back(int8_t(row[col]));
        stage->mColumns.push_back(col);
        ++stage->mRowCounts[size_t(r)];
      }
    }
  }
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
