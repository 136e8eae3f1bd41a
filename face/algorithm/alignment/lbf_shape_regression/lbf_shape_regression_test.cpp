#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"

#include <gtest/gtest.h>

namespace tavri {
namespace face {
namespace {

TEST(LBFShapeRegressionTest, AnswersNotInitialisedWithoutAModel) {
  LBFShapeRegression regression;
  ImageBaseCImg<unsigned char> image(10, 10, 1);
  DetectedRect detection;
  FacialLandmarks out;
  EXPECT_EQ(regression.Inference(image, detection, &out), -10007);
}

}  // namespace
}  // namespace face
}  // namespace tavri
