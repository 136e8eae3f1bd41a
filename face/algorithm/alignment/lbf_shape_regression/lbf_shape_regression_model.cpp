/*
 * Turns a text description of a landmark cascade, plus one binary weight file per stage, into
 * stages the inference can index directly. Load resolves the path, LoadText opens the files, and
 * LoadFromText does the parsing over a string and a callback that supplies the weight bytes. Each
 * stage passes through the same order of steps: its trees, ferns and flags from the text,
 * ParseWeights, CheckStage, then PrepareStage. The order matters, because CheckStage divides the
 * column count read by ParseWeights and PrepareStage copies the leaf indexes computed by
 * CheckStage. Declared counts are compared with the input left before storage is sized from them.
 */
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression_model.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "common/utility/byte_reader.h"
#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/algorithm/alignment/shape_regression_common.h"

namespace tavri {
namespace face {
namespace {

// A fern of k nodes has 2^k leaves, so 30 nodes give 2^30, which still fits the int32_t leaf and
// column indexes.
constexpr int32_t kMaxFernNodes = 30;

// Whitespace-separated decimal numbers. Every number takes at least two
// bytes (a digit and a separator) except the last, which bounds the counts
// a text can honestly declare.
class NumberText {
 public:
  // Keeps pointers into text without copying it, so the string must outlive the reader.
  explicit NumberText(const std::string& text) : mPos(text.data()), mEnd(text.data() + text.size()) {}

  // Whether count more numbers can still follow.
  bool CanHold(uint64_t count) const { return count <= (uint64_t(mEnd - mPos) + 1) / 2; }

  // The whole token must be a decimal integer: for "3.5" strtoll stops at the point, end falls
  // short of the token's end, and the read fails. The value is written only on success.
  bool ReadInt(int64_t min, int64_t max, int64_t* value) {
    if (!NextToken()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this number's.
    errno = 0;
    const long long v = std::strtoll(mToken.c_str(), &end, 10);
    if (errno != 0 || end != mToken.c_str() + mToken.size() || v < min || v > max) return false;
    *value = v;
    return true;
  }
  // The limits of T are applied to the 64-bit value before the cast, so 40000 read into an int16_t
  // is refused instead of wrapping.
  template <typename T>
  bool ReadInt(T* value) {
    int64_t v = 0;
    if (!ReadInt(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) return false;
    *value = T(v);
    return true;
  }
  bool ReadBool(bool* value) {
    int64_t v = 0;
    if (!ReadInt(0, 1, &v)) return false;
    *value = v != 0;
    return true;
  }
  // Each width has its own parser, so a float is judged in single precision: strtof turns 1e39
  // into infinity, which ReadReal refuses, while strtod accepts it.
  bool ReadDouble(double* value) { return ReadReal(std::strtod, value); }
  bool ReadFloat(float* value) { return ReadReal(std::strtof, value); }

 private:
  template <typename T>
  bool ReadReal(T (*parse)(const char*, char**), T* value) {
    if (!NextToken()) return false;
    char* end = nullptr;
    const T v = parse(mToken.c_str(), &end);
    // No errno test is needed here: an overflow comes back as infinity, and the words "inf" and
    // "nan", which the parsers accept, fail isfinite as well.
    if (end != mToken.c_str() + mToken.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
  }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  // Copies the next run of non-space characters into mToken, which gives the strto functions a
  // terminated string that ends with the token. False means that only white space, or nothing, was
  // left.
  bool NextToken() {
    while (mPos < mEnd && IsSpace(*mPos)) ++mPos;
    const char* start = mPos;
    while (mPos < mEnd && !IsSpace(*mPos)) ++mPos;
    if (start == mPos) return false;
    mToken.assign(start, mPos);
    return true;
  }

  const char* mPos;
  const char* mEnd;
  std::string mToken;
};

// Logs the reason and returns the status, so that a check can refuse the model in a single return
// statement.
int Malformed(const char* what) {
  TAVRI_LOG(kLogError) << "invalid LBF model: " << what;
  return status::kInvalidValue;
}

// The && chain fixes the order of the nine values in the text, which is not the order of the
// struct's members. Leaves carry all nine too; LoadFromText multiplies by this 9 when it bounds a
// node count.
bool ReadTreeNode(NumberText* text, LBFTreeNode* node) {
  return text->ReadBool(&node->mIsLeaf) && text->ReadFloat(&node->mOffset1X) &&
         text->ReadFloat(&node->mOffset1Y) && text->ReadFloat(&node->mOffset2X) &&
         text->ReadFloat(&node->mOffset2Y) && text->ReadInt(&node->mThreshold) &&
         text->ReadFloat(&node->mLeafShiftX) && text->ReadFloat(&node->mLeafShiftY) &&
         text->ReadInt(&node->mLandmark);
}

// Seven values, point A before point B and the threshold last; the 7 in LoadFromText's bound on
// fern nodes has to match.
bool ReadFernNode(NumberText* text, LBFFernNode* node) {
  return text->ReadInt(&node->mLandmarkA) && text->ReadDouble(&node->mOffsetAX) &&
         text->ReadDouble(&node->mOffsetAY) && text->ReadInt(&node->mLandmarkB) &&
         text->ReadDouble(&node->mOffsetBX) && text->ReadDouble(&node->mOffsetBY) &&
         text->ReadDouble(&node->mThreshold);
}

// A leaf's index: its leftmost bottom descendant's position in the bottom level.
int64_t LeafIndex(int64_t node, int64_t nodeCount) {
  while (node < nodeCount) node = 2 * node + 1;
  // With 7 nodes, leaf 1 descends 1, 3, 7 and gives 3 - 3 = 0, while leaf 2 descends 2, 5, 11 and
  // gives 5 - 3 = 2. A leaf above the bottom level thus takes the index of its leftmost place
  // there, and indexes of different leaves do not collide.
  return node / 2 - nodeCount / 2;
}

// The structure the inference relies on, for every node the walk from the
// root can reach: children inside the tree, landmark indexes inside the
// shape, leaf indexes inside the columns of an entry. Nodes below a leaf are
// never reached and not checked.
int CheckStage(LBFStage* stage, int pointCount) {
  const size_t entries = stage->mTrees.size() + stage->mFerns.size();
  // Without entries there is nothing to divide the columns among, and the division below would be
  // by zero.
  if (entries == 0) {
    stage->mLeafColumns = 0;
    return status::kOk;
  }
  // Each tree or fern owns a block of this many columns: 32 columns over 4 entries give 8 each.
  // Columns left over by the integer division come after the last block and belong to no entry.
  const int64_t leafColumns = int64_t(stage->mColumns) / int64_t(entries);
  stage->mLeafColumns = int32_t(leafColumns);
  std::vector<bool> reached;
  for (std::vector<LBFTreeNode>& tree : stage->mTrees) {
    const int64_t count = int64_t(tree.size());
    // Children come after their parent: one pass in order sees every
    // reachable node after the node that reaches it.
    reached.assign(size_t(count), false);
    // The root exists because LoadFromText refuses a tree without nodes.
    reached[0] = true;
    for (int64_t k = 0; k < count; ++k) {
      if (!reached[size_t(k)]) continue;
      LBFTreeNode& node = tree[size_t(k)];
      if (node.mIsLeaf) {
        const int64_t leaf = LeafIndex(k, count);
        // An index at or past the block's width would select a column of the next entry, or one
        // past the matrix for the last entry.
        if (leaf >= leafColumns) return Malformed("tree leaf beyond the stage's columns");
        node.mLeafIndex = int32_t(leaf);
      } else {
        // The right child is the later of the two, so this one comparison covers both.
        if (2 * k + 2 >= count) return Malformed("tree node without its children");
        if (node.mLandmark < 0 || node.mLandmark >= pointCount) return Malformed("tree landmark index");
        // Only splits mark their children. What lies below a leaf stays unmarked and is skipped
        // above.
        reached[size_t(2 * k + 1)] = true;
        reached[size_t(2 * k + 2)] = true;
      }
    }
  }
  for (const LBFFern& fern : stage->mFerns) {
    // Every node of a fern adds one bit, so all 2^nodes indexes are possible: 3 nodes need at
    // least 8 columns. The shift stays in range because the node count was capped at load.
    if ((int64_t(1) << fern.mNodes.size()) > leafColumns) return Malformed("fern leaves beyond the stage's columns");
    for (const LBFFernNode& node : fern.mNodes) {
      if (node.mLandmarkA < 0 || node.mLandmarkA >= pointCount || node.mLandmarkB < 0 ||
          node.mLandmarkB >= pointCount) {
        return Malformed("fern landmark index");
      }
    }
  }
  return status::kOk;
}

// The trees of a checked stage laid out for the inference.
void PrepareStage(LBFStage* stage) {
  stage->mTestNodes.clear();
  stage->mTreeStarts.clear();
  for (const std::vector<LBFTreeNode>& tree : stage->mTrees) {
    // The start is recorded before the tree's nodes are appended. Nodes that cannot be reached are
    // copied as well, so the children of node k remain at start + 2k + 1 and start + 2k + 2.
    stage->mTreeStarts.push_back(uint32_t(stage->mTestNodes.size()));
    for (const LBFTreeNode& node : tree) {
      LBFTestNode test;
      test.mOffset1X = node.mOffset1X;
      test.mOffset1Y = node.mOffset1Y;
      test.mOffset2X = node.mOffset2X;
      test.mOffset2Y = node.mOffset2Y;
      test.mThreshold = node.mThreshold;
      test.mLandmark = node.mLandmark;
      test.mLeaf = node.mIsLeaf ? node.mLeafIndex : -1;
      stage->mTestNodes.push_back(test);
    }
  }
}

}  // namespace

int LBFShapeRegressionModel::Load(const Json::Value& config) {
  std::string path;
  bool binary = false;
  const int code = ReadShapeModelFile(config, &path, &binary);
  if (code != 0) return code;
  if (binary) {
    TAVRI_LOG(kLogError) << "there is no binary LBF model";
    return status::kNotSupported;
  }
  return LoadText(path);
}

int LBFShapeRegressionModel::LoadText(const std::string& path) {
  // Clearing first means that a file that cannot be opened leaves an empty model, not the one
  // loaded before.
  Reset();
  std::string text;
  if (ReadFileToString(path, &text) != 0) {
    TAVRI_LOG(kLogError) << "cannot open the LBF model " << path;
    return status::kModelFileOpenFailed;
  }
  // The reader is called while LoadFromText runs, so capturing path by reference is enough. Stage
  // 0 of "lbf.txt" reads "lbf.txt.0".
  return LoadFromText(text, [&](int stage, std::string* bytes) {
    const std::string weights = path + "." + std::to_string(stage);
    if (ReadFileToString(weights, bytes) != 0) {
      TAVRI_LOG(kLogError) << "cannot open the LBF weights " << weights;
      return status::kModelFileOpenFailed;
    }
    return status::kOk;
  });
}

void LBFShapeRegressionModel::Reset() {
  mPointCount = 0;
  mFlagCount = 0;
  mMeanShape.clear();
  mStages.clear();
}

int LBFShapeRegressionModel::LoadFromText(const std::string& content, const WeightFileReader& weights) {
  Reset();
  try {
    NumberText text(content);
    int32_t stageCount = 0, flagCount = 0;
    int16_t pointCount = 0;
    if (!text.ReadInt(&stageCount) || !text.ReadInt(&pointCount) || !text.ReadInt(&flagCount))
      return Malformed("header");
    // Zero stages are accepted and leave the mean shape alone as the model; zero points are not.
    if (stageCount < 0 || pointCount < 1 || flagCount < 0) return Malformed("counts");
    if (!text.CanHold(2 * uint64_t(pointCount))) return Malformed("mean shape beyond the text");
    std::vector<Point2Df> mean(static_cast<size_t>(pointCount));
    for (Point2Df& p : mean) {
      if (!text.ReadDouble(&p.x) || !text.ReadDouble(&p.y)) return Malformed("mean shape");
    }
    // A stage has at least its tag, its tree count, its fern count and K flags.
    if (!text.CanHold(uint64_t(stageCount) * (3 + uint64_t(flagCount)))) return Malformed("stages beyond the text");
    mPointCount = pointCount;
    mFlagCount = flagCount;
    mMeanShape = std::move(mean);
    const int n = pointCount;
    mStages.reserve(size_t(stageCount));
    for (int32_t s = 0; s < stageCount; ++s) {
      LBFStage stage;
      int32_t treeCount = 0;
      if (!text.ReadInt(&stage.mTag) || !text.ReadInt(&treeCount) || treeCount < 0) return Malformed("stage");
      // Each tree needs at least its leading integer and its node count, hence the factor 2.
      // Testing before the resize keeps a short text from asking for billions of trees.
      if (!text.CanHold(uint64_t(treeCount) * 2)) return Malformed("trees beyond the text");
      stage.mTrees.resize(size_t(treeCount));
      for (std::vector<LBFTreeNode>& tree : stage.mTrees) {
        // The integer in front of a tree's node count is parsed to stay in step with the text,
        // then dropped.
        int32_t ignored = 0, nodeCount = 0;
        if (!text.ReadInt(&ignored) || !text.ReadInt(&nodeCount)) return Malformed("tree");
        if (nodeCount < 1) return Malformed("tree without nodes");
        if (!text.CanHold(uint64_t(nodeCount) * 9)) return Malformed("tree nodes beyond the text");
        tree.resize(size_t(nodeCount));
        for (LBFTreeNode& node : tree) {
          if (!ReadTreeNode(&text, &node)) return Malformed("tree node");
        }
      }
      int32_t fernCount = 0;
      if (!text.ReadInt(&fernCount) || fernCount < 0) return Malformed("fern count");
      if (!text.CanHold(uint64_t(fernCount) * 2)) return Malformed("ferns beyond the text");
      stage.mFerns.resize(size_t(fernCount));
      for (LBFFern& fern : stage.mFerns) {
        int32_t nodeCount = 0, leafCount = 0;
        if (!text.ReadInt(&nodeCount) || nodeCount < 0) return Malformed("fern");
        if (nodeCount > kMaxFernNodes) return Malformed("fern of more than 30 nodes");
        if (!text.CanHold(uint64_t(nodeCount) * 7)) return Malformed("fern nodes beyond the text");
        fern.mNodes.resize(size_t(nodeCount));
        for (LBFFernNode& node : fern.mNodes) {
          if (!ReadFernNode(&text, &node)) return Malformed("fern node");
        }
        if (!text.ReadInt(&leafCount) || leafCount < 0) return Malformed("fern leaf count");
        // A leaf holds an x and a y shift for each point, 2n numbers. The product is formed in 64
        // bits, so it cannot wrap and pass the test.
        if (!text.CanHold(uint64_t(leafCount) * 2 * uint64_t(n))) return Malformed("fern leaves beyond the text");
        fern.mLeaves.assign(size_t(leafCount), std::vector<double>(size_t(2 * n)));
        for (std::vector<double>& leaf : fern.mLeaves) {
          for (double& v : leaf) {
            if (!text.ReadDouble(&v)) return Malformed("fern leaf");
          }
        }
      }
      // The flags have no use here but must be consumed, or the next stage's tag would be read
      // from them.
      for (int32_t k = 0; k < flagCount; ++k) {
        bool flag = false;
        if (!text.ReadBool(&flag)) return Malformed("stage flags");
      }
      std::string bytes;
      // The weight file is asked for only after the stage's text has parsed, once per stage and in
      // ascending order. Its own error code is passed on unchanged.
      int code = weights(int(s), &bytes);
      if (code != 0) return code;
      if ((code = ParseWeights(bytes, 2 * n, &stage)) != 0) return code;
      if ((code = CheckStage(&stage, n)) != 0) return code;
      PrepareStage(&stage);
      mStages.push_back(std::move(stage));
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    // Bounded counts can still exceed the memory available, so a failed allocation is answered
    // with a status instead of an exception.
    return status::kObjectMissing;
  }
}

int LBFShapeRegressionModel::ParseWeights(const std::string& bytes, int32_t expectedRows, LBFStage* stage) {
  ByteReader reader(bytes);
  int32_t columns = 0, rows = 0;
  if (!reader.ReadInt32(&columns) || !reader.ReadInt32(&rows)) return Malformed("weight file header");
  // The zero tests come before the comparison with expectedRows, so an empty matrix gets its own
  // code and not the general one for malformed content.
  if (columns == 0) return status::kMatrixZeroColumns;
  if (rows == 0) return status::kMatrixZeroRows;
  if (columns < 0 || rows < 0 || rows != expectedRows) return Malformed("weight file size");
  const uint64_t count = uint64_t(rows) * uint64_t(columns);
  // The size is settled here before anything is allocated, which is also why the result of
  // ReadFloat64 below needs no test.
  if (count * 8 > reader.Remaining()) return Malformed("weight file shorter than its size");
  stage->mRows = rows;
  stage->mColumns = columns;
  stage->mWeights.resize(size_t(count));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      double v = 0.0;
      reader.ReadFloat64(&v);
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // refused together with infinities and values such as 1e39 that a float cannot hold.
      if (!(std::fabs(v) <= double(FLT_MAX))) return Malformed("weight not finite in single precision");
      // The file runs row by row and the storage column by column. In a 6 x 2 matrix, row 1 of
      // column 0 is the file's value 2 but is stored at index 1, so the 2n increments of one leaf
      // lie side by side.
      stage->mWeights[size_t(c) * size_t(rows) + size_t(r)] = float(v);
    }
  }
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
