#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/image/image_detail.h"
#include "common/image/image_utility.h"
#include "common/image/vector_clones.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace {

// Borrows the pixels of a single-channel image, which must outlive the view. At does no range
// check, so coordinates have to go through one of the clamping functions first.
struct GrayView {
  const unsigned char* data;
  int width, height;

  explicit GrayView(const ImageBase<unsigned char>& image)
      : data(image.GetData()), width(int(image.GetWidth())), height(int(image.GetHeight())) {}
  int At(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
};

// Tree tests clamp to the image first, then truncate.
int TreeCoordinate(double v, int size) {
  // With size 100, 57.9 gives 57 here but 58 in FernCoordinate. The trained thresholds depend on
  // which pixel is read, so the two functions are not interchangeable.
  if (v < 0.0) return 0;
  if (v >= size) return size - 1;
  return TruncateToInt(v);
}

// Fern tests round (halves up, truncating toward zero), then clamp.
int FernCoordinate(double v, int size) {
  const int i = TruncateToInt(v + 0.5);
  return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// The image point of a test: the landmark's normalised position plus the
// offset, mapped back by the inverse of m.
Point2Df TestPoint(const std::vector<Point2Df>& normalised, int landmark, double dx, double dy,
                   const DoubleMatrix& m) {
  // The offset is added in the normalised frame and mapped back afterwards, so the sampled pixel
  // follows the face's current size and tilt.
  const Point2Df& base = normalised[size_t(landmark)];
  Point2Df image;
  ImageCorrector().InverseTransformPoint(Point2Df{base.x + dx, base.y + dy}, m, &image);
  return image;
}

// Tree coordinates without branches: NaN and values below 0 give 0, values
// at or above size give size - 1, the others are truncated (TreeCoordinate).
inline int32_t TreeCoordinateOf(double v, double size, int32_t last) {
  const double inside = v >= 0.0 ? v : 0.0;  // NaN: 0
  const int32_t truncated = int32_t(inside < size ? inside : 0.0);
  return inside >= size ? last : truncated;
}

}  // namespace

// The tests of tests->x1 .. threshold [0, count): the bits of TreeLeaf's
// comparisons, the points mapped back by the inverse of the geometry's
// similarity. The mapping is a plain loop the compiler vectorises
// (divisions included); the pixels are read after it.
TAVRI_VECTOR_CLONES
void LBFShapeRegression::RunTests(const TestGeometry& g, size_t count, TestSet* tests) {
  const double a = g.a, b = g.b, tx = g.tx, ty = g.ty, n = g.n;
  const double width = double(g.width), height = double(g.height);
  const int32_t lastX = g.width - 1, lastY = g.height - 1;
  const uint32_t stride = uint32_t(g.width);
  const double* __restrict x1 = tests->x1;
  const double* __restrict y1 = tests->y1;
  const double* __restrict x2 = tests->x2;
  const double* __restrict y2 = tests->y2;
  uint32_t* __restrict first = tests->first;
  uint32_t* __restrict second = tests->second;
  if (g.degenerate) {
    // Every point maps to (0, 0), as InverseTransformPoint gives.
    for (size_t i = 0; i < count; ++i) first[i] = second[i] = 0;
  } else {
    for (size_t i = 0; i < count; ++i) {
      const double dx1 = x1[i] - tx, dy1 = y1[i] - ty;
      const double dx2 = x2[i] - tx, dy2 = y2[i] - ty;
      const double X1 = (a * dx1 + b * dy1) / n, Y1 = (a * dy1 - b * dx1) / n;
      const double X2 = (a * dx2 + b * dy2) / n, Y2 = (a * dy2 - b * dx2) / n;
      first[i] = uint32_t(TreeCoordinateOf(Y1, height, lastY)) * stride + uint32_t(TreeCoordinateOf(X1, width, lastX));
      second[i] =
          uint32_t(TreeCoordinateOf(Y2, height, lastY)) * stride + uint32_t(TreeCoordinateOf(X2, width, lastX));
    }
  }
  const unsigned char* pixels = g.pixels;
  for (size_t i = 0; i < count; ++i) {
    const int v1 = pixels[first[i]], v2 = pixels[second[i]];
    tests->bit[i] = v1 - v2 >= tests->threshold[i] ? 1 : 0;
  }
}

namespace {

// inc[r] += column[r] for every row; the rows are independent sums.
TAVRI_VECTOR_CLONES
void AddColumn(const float* __restrict column, size_t rows, double* __restrict inc) {
  for (size_t r = 0; r < rows; ++r) inc[r] += column[r];
}

}  // namespace

int LBFShapeRegressionParam::Load(const Json::Value& config) {
  const int code = LoadLeadingKeys(config);
  if (code != 0) return code;
  return LoadShiftKey(config);
}

int LBFShapeRegression::Init(const LBFShapeRegressionParam& param, const LBFShapeRegressionModel* model) {
  mParam = param;
  mModel = model;
  return status::kOk;
}

int32_t LBFShapeRegression::TreeLeaf(const std::vector<LBFTreeNode>& tree, const ImageBase<unsigned char>& gray,
                                     const std::vector<Point2Df>& normalised, const DoubleMatrix& m) {
  const GrayView view(gray);
  size_t k = 0;
  while (!tree[k].mIsLeaf) {
    const LBFTreeNode& node = tree[k];
    const Point2Df p1 = TestPoint(normalised, node.mLandmark, node.mOffset1X, node.mOffset1Y, m);
    const Point2Df p2 = TestPoint(normalised, node.mLandmark, node.mOffset2X, node.mOffset2Y, m);
    const int v1 = view.At(TreeCoordinate(p1.x, view.width), TreeCoordinate(p1.y, view.height));
    const int v2 = view.At(TreeCoordinate(p2.x, view.width), TreeCoordinate(p2.y, view.height));
    // The tree is an array without child links: node k has its children at 2k + 1 and 2k + 2, so
    // from node 2 a passed test leads to 6 and a failed one to 5. The walk ends only at a leaf, so
    // each path must reach one within the array.
    k = 2 * k + 1 + (v1 - v2 >= node.mThreshold ? 1 : 0);
  }
  return tree[k].mLeafIndex;
}

int32_t LBFShapeRegression::FernLeaf(const LBFFern& fern, const ImageBase<unsigned char>& gray,
                                     const std::vector<Point2Df>& normalised, const DoubleMatrix& m) {
  const GrayView view(gray);
  int32_t index = 0;
  for (const LBFFernNode& node : fern.mNodes) {
    const Point2Df pa = TestPoint(normalised, node.mLandmarkA, node.mOffsetAX, node.mOffsetAY, m);
    const Point2Df pb = TestPoint(normalised, node.mLandmarkB, node.mOffsetBX, node.mOffsetBY, m);
    const int va = view.At(FernCoordinate(pa.x, view.width), FernCoordinate(pa.y, view.height));
    const int vb = view.At(FernCoordinate(pb.x, view.width), FernCoordinate(pb.y, view.height));
    // Each test appends one bit, the first being the highest: results 1, 0, 1 give leaf 5.
    // Reordering the nodes would therefore select other weight columns. A fern without nodes gives
    // 0.
    index = 2 * index + (double(va) - double(vb) >= node.mThreshold ? 1 : 0);
  }
  return index;
}

int LBFShapeRegression::Inference(const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection,
                                  FacialLandmarks* out) {
  if (mModel == nullptr) return status::kNotInitialized;
  if (out == nullptr || image.GetCImg() == nullptr) return status::kInvalidInput;
  try {
    const ImageBaseCImg<unsigned char>* gray = &image;
    if (image.GetChannels() != 1) {
      const int code = image.GetGray(&mGray);
      if (code != 0) return code;
      gray = &mGray;
    }
    const Rect& box = detection.mDetRect;
    std::vector<Point2Df> shape = StretchMeanShape(mModel->GetMeanShape(), box);
    const Point2Df c = box.GetCenterF();
    const double angle = detection.mDetInplaneRot;
    const double a = angle * kPi / 180.0;
    const ImageBaseCImg<unsigned char>* work = gray;
    if (angle != 0.0) {
      const int code = Rotate(*gray, c, a);
      if (code != 0) return code;
      work = &mRotated;
    }
    if (mParam.mOutputStageDebugImage) return status::kNotSupported;
    const int code = RunCascade(*work, &shape);
    if (code != 0) return code;
    // Uses the same centre and angle as the image rotation, which brings the points back to the
    // original image. The output is written only after this, so an earlier failure leaves it
    // unchanged.
    if (angle != 0.0) TurnAbout(c, a, &shape);
    *out = mParam.mLandmarks;
    out->Clear();
    return out->SetPoints(shape);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// The image turned by -angle about center, as GetRotated turns it, but about
// center also at multiples of 90 degrees: there an exact remap when every
// source is a whole pixel, else the general bicubic rotation.
int LBFShapeRegression::Rotate(const ImageBaseCImg<unsigned char>& gray, const Point2Df& center, double angle) {
  // The narrowing to float absorbs the rounding of the trip through radians, so that a detection
  // angle of 90 compares equal to a quarter turn below.
  const float degrees = static_cast<float>(-angle * 180.0 / kPi);
  float d = degrees - 360.0f * std::floor(degrees / 360.0f);
  // A tiny negative angle plus 360 rounds to 360 in float, which would miss the quarter-turn test.
  if (d == 360.0f) d = 0.0f;
  if (!std::isfinite(d)) return status::kInvalidValue;
  int cosT = 0, sinT = 0;
  const bool quarter = d == 0.0f || d == 90.0f || d == 180.0f || d == 270.0f;
  if (quarter) {
    cosT = d == 0.0f ? 1 : (d == 180.0f ? -1 : 0);
    sinT = d == 90.0f ? 1 : (d == 270.0f ? -1 : 0);
  }
  // Source of output pixel (x, y): (x * cosT + y * sinT + ox, -x * sinT + y * cosT + oy).
  const double ox = center.x - center.x * cosT - center.y * sinT;
  const double oy = center.y + center.x * sinT - center.y * cosT;
  // About (100, 110), an angle of 90 degrees gives d = 270 and offsets 210 and 10, both whole.
  // About (100.5, 110) the offset is 210.5, so no source is a whole pixel and the bicubic path is
  // taken. The size limit keeps the integer conversion in range.
  if (!quarter || ox != std::floor(ox) || oy != std::floor(oy) || std::fabs(ox) > 1e9 || std::fabs(oy) > 1e9) {
    return image_detail::RotateBicubic(gray, &mRotated, d, float(center.x), float(center.y));
  }
  const int64_t w = gray.GetWidth(), h = gray.GetHeight();
  int code = mRotated.Create(unsigned(w), unsigned(h), 1);
  if (code != 0) return code;
  const unsigned char* src = gray.GetData();
  unsigned char* dst = mRotated.GetData();
  const int64_t dx = int64_t(ox), dy = int64_t(oy);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = x * cosT + y * sinT + dx;
      const int64_t sy = -x * sinT + y * cosT + dy;
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) dst[y * w + x] = src[sy * w + sx];
    }
  }
  return status::kOk;
}

int LBFShapeRegression::RunCascade(const ImageBase<unsigned char>& gray, std::vector<Point2Df>* shape) {
  const std::vector<Point2Df>& mean = mModel->GetMeanShape();
  ImageCorrector corrector;
  DoubleMatrix m;
  for (const LBFStage& stage : mModel->GetStages()) {
    const size_t entries = stage.mTrees.size() + stage.mFerns.size();
    if (entries == 0 && !mParam.mOutputRandomForestDebugImage) continue;  // adds nothing
    int code = NormaliseShape(*shape, mean, &m, &mNormalised);
    if (code != 0) return code;
    mLeaves.clear();
    if (stage.mTreeStarts.size() == stage.mTrees.size()) {
      TreeLeaves(stage, gray, m);
    } else {
      for (const std::vector<LBFTreeNode>& tree : stage.mTrees) mLeaves.push_back(TreeLeaf(tree, gray, mNormalised, m));
    }
    for (const LBFFern& fern : stage.mFerns) mLeaves.push_back(FernLeaf(fern, gray, mNormalised, m));
    if (mParam.mOutputRandomForestDebugImage) return status::kNotSupported;
    const size_t rows = size_t(stage.mRows);
    mIncrements.assign(rows, 0.0);
    double* inc = mIncrements.data();
    // The columns are summed entry after entry, each row in the order of the
    // entries; the columns a few entries ahead are fetched meanwhile.
    constexpr size_t kAhead = 4;
    const size_t columnBytes = rows * sizeof(float);
    auto column = [&](size_t entry) {
      return stage.mWeights.data() + (entry * size_t(stage.mLeafColumns) + size_t(mLeaves[entry])) * rows;
    };
    for (size_t entry = 0; entry < mLeaves.size(); ++entry) {
      if (entry + kAhead < mLeaves.size()) {
        const char* ahead = reinterpret_cast<const char*>(column(entry + kAhead));
        for (size_t b = 0; b < columnBytes; b += 64) __builtin_prefetch(ahead + b);
      }
      AddColumn(column(entry), rows, inc);
    }
    for (size_t p = 0; p < mNormalised.size(); ++p) {
      mNormalised[p].x += inc[2 * p];
      mNormalised[p].y += inc[2 * p + 1];
    }
    if ((code = corrector.InverseTransformPoints(mNormalised, m, shape)) != 0) return code;
  }
  return status::kOk;
}

// The leaves of TreeLeaf for every tree of the stage, from its laid-out
// nodes. The trees are walked side by side, a level at a time: the tests of
// that level are gathered, then computed together in a vector loop (their
// points mapped as ImageCorrector::InverseTransformPoint maps them).
void LBFShapeRegression::TreeLeaves(const LBFStage& stage, const ImageBase<unsigned char>& gray,
                                    const DoubleMatrix& m) {
  const double* v = m.GetData();
  TestGeometry geometry;
  geometry.a = v[0];
  geometry.b = v[3];
  geometry.tx = v[2];
  geometry.ty = v[5];
  geometry.n = geometry.a * geometry.a + geometry.b * geometry.b;
  geometry.degenerate = geometry.n < 1e-12;
  geometry.pixels = gray.GetData();
  geometry.width = int(gray.GetWidth());
  geometry.height = int(gray.GetHeight());
  const Point2Df* normalised = mNormalised.data();
  const LBFTestNode* nodes = stage.mTestNodes.data();
  const size_t trees = stage.mTreeStarts.size();
  TestSet& tests = mTests;
  for (size_t first = 0; first < trees; first += kTestSet) {
    const size_t count = std::min(kTestSet, trees - first);
    const LBFTestNode* roots[kTestSet];
    uint32_t k[kTestSet];
    for (size_t i = 0; i < count; ++i) {
      roots[i] = nodes + stage.mTreeStarts[first + i];
      k[i] = 0;
    }
    for (;;) {
      size_t active = 0;
      for (size_t i = 0; i < count; ++i) {
        const LBFTestNode& node = roots[i][k[i]];
        if (node.mLeaf >= 0) continue;
        const Point2Df& base = normalised[size_t(node.mLandmark)];
        tests.tree[active] = uint32_t(i);
        tests.x1[active] = base.x + double(node.mOffset1X);
        tests.y1[active] = base.y + double(node.mOffset1Y);
        tests.x2[active] = base.x + double(node.mOffset2X);
        tests.y2[active] = base.y + double(node.mOffset2Y);
        tests.threshold[active] = node.mThreshold;
        ++active;
      }
      if (active == 0) break;
      RunTests(geometry, active, &tests);
      for (size_t j = 0; j < active; ++j) {
        const uint32_t i = tests.tree[j];
        k[i] = 2 * k[i] + 1 + uint32_t(tests.bit[j]);
      }
    }
    for (size_t i = 0; i < count; ++i) mLeaves.push_back(roots[i][k[i]].mLeaf);
  }
}

}  // namespace face
}  // namespace tavri
