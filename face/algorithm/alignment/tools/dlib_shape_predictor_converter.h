// Converts dlib's serialised shape predictor (an ensemble of regression trees
// over pixel-difference tests anchored at landmarks) into the LBF model form:
// one tree per dlib tree, one weight column per leaf. README.md beside this
// file says what the conversion keeps exactly and what it approximates.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "common/utility/geometry.h"
#include "testsupport/shape_regression_writer.h"

namespace tavri {
namespace tools {

// A shape predictor as dlib serialises it (format version 1).
struct DlibSplit {
  uint64_t idx1 = 0, idx2 = 0;  // feature pixels of the stage
  float thresh = 0.0f;          // left (2i+1) when pixel idx1 - pixel idx2 > thresh
};

struct DlibTree {
  std::vector<DlibSplit> splits;             // heap order, complete
  std::vector<std::vector<float>> leaves;    // 2n shifts each, box units
};

struct DlibShapePredictor {
  std::vector<Point2Df> initialShape;        // box units: (0, 0) top-left, (1, 1) bottom-right
  std::vector<std::vector<DlibTree>> forests;                 // one per stage
  std::vector<std::vector<uint64_t>> anchors;                 // per stage, per feature pixel
  std::vector<std::vector<Point2Df>> deltas;                  // per stage, per feature pixel
};

// An output point of the converted model: a landmark id and the dlib points
// it is the mean of (one for the 68 points themselves).
struct ConvertedPoint {
  int id;
  std::vector<int> dlibPoints;
};

// The converted model's points in model order: dlib's 68 in dlib's order,
// then the derived eye centres. Needs a 68-point predictor.
const std::vector<ConvertedPoint>& ConvertedPoints();

// The model's files and their names.
constexpr const char* kLbfModelName = "shape68_lbf";

// On a failure the functions below return its code and, when error is given,
// set *error to the file, what was found there and why it cannot be used.

// Reads a serialised predictor with dlib's deserialisers. -10012 when the file
// cannot be read, -10000 when it is not a shape predictor or ends early,
// -10001 for a predictor of a form the conversion does not take (another
// version, incomplete trees, a point count other than 68).
int ReadDlibShapePredictor(const std::string& path, DlibShapePredictor* out, std::string* error = nullptr);
// The same over a stream; where names it in the messages.
int ReadDlibShapePredictor(std::istream& in, const std::string& where, DlibShapePredictor* out,
                           std::string* error = nullptr);

// The LBF model of a predictor that ReadDlibShapePredictor accepted.
test::LbfModelRecipe ConvertToLbf(const DlibShapePredictor& predictor);

// The id list of the converted model's points, as "landmarks" of the
// regressor's parameters.
std::vector<int> ConvertedLandmarkIds();

// Reads datPath, creates dir when missing (-10016 when it cannot be made) and
// writes dir/shape68_lbf with its weight files dir/shape68_lbf.0 ..., the
// model configuration dir/lbf_model.json ("model" relative to the
// "common_path" its user sets), the parameters dir/lbf_param.json and
// dir/shape68_lbf.NOTICE.txt; -10012 when one cannot be written.
int ConvertShapePredictorToLbf(const std::string& datPath, const std::string& dir, std::string* error = nullptr);

}  // namespace tools
}  // namespace tavri
