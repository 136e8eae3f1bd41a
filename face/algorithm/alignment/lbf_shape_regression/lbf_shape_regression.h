// LBF shape regression: places the landmarks of one face inside its detected
// box on the whole image. The mean shape is stretched over the box and
// refined by the model's stages of pixel-difference trees and ferns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "common/utility/matrix.h"
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression_model.h"
#include "face/algorithm/alignment/shape_regression_common.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

class LBFShapeRegressionParam : public ShapeRegressionSettings {
 public:
  // "landmarks" (-10000 when missing), "output_stage_debug_image",
  // "output_random_forest_debug_image", "infer_path", "attribute_names"
  // (required), "output_random_forest_shift" (default false). Either debug
  // flag makes the inference answer -10001.
  int Load(const Json::Value& config);
};

class LBFShapeRegression {
 public:
  virtual ~LBFShapeRegression() = default;

  // Copies the parameters and keeps the model (not owned); 0.
  int Init(const LBFShapeRegressionParam& param, const LBFShapeRegressionModel* model);

  // The landmarks of the face in image coordinates, under the ids of the
  // "landmarks" template. Multi-channel images are reduced to grey first.
  // -10007 without a model, -10001 in either debug mode, -10000 when the id
  // list and the model's points differ in number.
  int Inference(const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection,
                FacialLandmarks* out);

  // ---- for tests: the leaf search on its own ----
  // The leaf reached in a tree or fern by the shape normalised (mean-shape
  // units) with the similarity m, on a one-channel image.
  static int32_t TreeLeaf(const std::vector<LBFTreeNode>& tree, const ImageBase<unsigned char>& gray,
                          const std::vector<Point2Df>& normalised, const DoubleMatrix& m);
  static int32_t FernLeaf(const LBFFern& fern, const ImageBase<unsigned char>& gray,
                          const std::vector<Point2Df>& normalised, const DoubleMatrix& m);

 private:
  int RunCascade(const ImageBase<unsigned char>& gray, std::vector<Point2Df>* shape);
  int Rotate(const ImageBaseCImg<unsigned char>& gray, const Point2Df& center, double angle);
  void TreeLeaves(const LBFStage& stage, const ImageBase<unsigned char>& gray, const DoubleMatrix& m);

  // The tests of one level of up to kTestSet trees walked side by side: the
  // test points in normalised units, the thresholds, then the bits.
  static constexpr size_t kTestSet = 32;
  struct TestSet {
    double x1[kTestSet], y1[kTestSet], x2[kTestSet], y2[kTestSet];
    int32_t threshold[kTestSet];
    int32_t bit[kTestSet];
    uint32_t tree[kTestSet];
    uint32_t first[kTestSet], second[kTestSet];  // pixel offsets of the two points
  };
  // The inverse similarity (a, b, tx, ty of the stage's similarity, n =
  // a^2 + b^2) and the image the tests read.
  struct TestGeometry {
    double a, b, tx, ty, n;
    bool degenerate;
    const unsigned char* pixels;
    int width, height;
  };
  static void RunTests(const TestGeometry& geometry, size_t count, TestSet* tests);

  LBFShapeRegressionParam mParam;
  const LBFShapeRegressionModel* mModel = nullptr;

  // Working storage reused across stages and faces.
  ImageBaseCImg<unsigned char> mGray;
  ImageBaseCImg<unsigned char> mRotated;
  std::vector<Point2Df> mNormalised;
  std::vector<double> mIncrements;
  std::vector<int32_t> mLeaves;
  TestSet mTests;
};

}  // namespace face
}  // namespace tavri
