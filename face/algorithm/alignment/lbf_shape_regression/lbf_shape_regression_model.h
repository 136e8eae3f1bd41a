// The LBF shape model: a mean shape in face-box units and a cascade of
// stages, each a set of pixel-difference trees and ferns whose leaf indexes
// select the columns of a global linear regression.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"

namespace tavri {
namespace face {

// A node of a binary tree stored in heap order (children of node k at 2k+1
// and 2k+2). Offsets are relative to the node's landmark, mean-shape units.
struct LBFTreeNode {
  float mLeafShiftX = 0.0f, mLeafShiftY = 0.0f;  // kept, not used for the increments
  float mOffset1X = 0.0f, mOffset1Y = 0.0f;
  float mOffset2X = 0.0f, mOffset2Y = 0.0f;
  int16_t mThreshold = 0;
  int16_t mLandmark = 0;
  bool mIsLeaf = false;
  // Leaves: the leaf index, computed at load from the node's position.
  int32_t mLeafIndex = 0;
};

// A tree node as the inference reads it (filled after loading): the nodes
// of all trees of a stage in one array, each tree in heap order.
struct LBFTestNode {
  float mOffset1X = 0.0f, mOffset1Y = 0.0f;
  float mOffset2X = 0.0f, mOffset2Y = 0.0f;
  int16_t mThreshold = 0;
  int16_t mLandmark = 0;
  int32_t mLeaf = -1;  // the leaf index, or -1 for a test
};

struct LBFFernNode {
  int32_t mLandmarkA = 0;
  double mOffsetAX = 0.0, mOffsetAY = 0.0;
  int32_t mLandmarkB = 0;
  double mOffsetBX = 0.0, mOffsetBY = 0.0;
  double mThreshold = 0.0;
};

struct LBFFern {
  std::vector<LBFFernNode> mNodes;  // the first node gives the most significant bit
  std::vector<std::vector<double>> mLeaves;  // 2n shifts each; kept, not used
};

struct LBFStage {
  int32_t mTag = 0;
  std::vector<std::vector<LBFTreeNode>> mTrees;
  std::vector<LBFFern> mFerns;
  int32_t mRows = 0;     // 2n
  int32_t mColumns = 0;  // C
  int32_t mLeafColumns = 0;  // A = C / (trees + ferns); 0 without trees or ferns
  // The 2n x C weights stored column after column: element (row r, column c)
  // is mWeights[c * mRows + r].
  std::vector<float> mWeights;
  // The trees' nodes side by side; tree t starts at mTreeStarts[t].
  std::vector<LBFTestNode> mTestNodes;
  std::vector<uint32_t> mTreeStarts;

  float GetWeight(int32_t row, int32_t column) const { return mWeights[size_t(column) * mRows + row]; }
};

class LBFShapeRegressionModel {
 public:
  // The bytes of stage s's weight file, or a status.
  using WeightFileReader = std::function<int(int stage, std::string* bytes)>;

  // "common_path" (optional), "is_binary_model" (optional, true gives
  // -10001), "model" (required); LoadText of "common_path" + "/" + "model",
  // or "model" alone without a common path.
  int Load(const Json::Value& config);
  // The model text file and its weight files path + ".0", path + ".1", ...
  // -10004 when one cannot be opened, 200 or 201 for a weight file without
  // columns or rows, -10031 for malformed or inconsistent content.
  int LoadText(const std::string& path);
  // The same over the text and a reader of the weight files.
  int LoadFromText(const std::string& text, const WeightFileReader& weights);

  int GetPointCount() const { return int(mMeanShape.size()); }
  const std::vector<Point2Df>& GetMeanShape() const { return mMeanShape; }
  const std::vector<LBFStage>& GetStages() const { return mStages; }

 private:
  void Reset();
  // A stage's weight file: int32 C, int32 R, then R x C float64, row-major.
  static int ParseWeights(const std::string& bytes, int32_t expectedRows, LBFStage* stage);

  int16_t mPointCount = 0;
  int32_t mFlagCount = 0;  // K: ignored flags closing every stage
  std::vector<Point2Df> mMeanShape;
  std::vector<LBFStage> mStages;
};

}  // namespace face
}  // namespace tavri
