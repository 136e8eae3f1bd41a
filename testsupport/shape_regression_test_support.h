// Test fixtures shared by the HSR and LBF tests: three points (ids 2, 5, 8:
// left eye, right eye, nose) with means (0.2, 0.3), (0.8, 0.3), (0.5, 0.8)
// in the box (50, 60, 100, 100), which start at (70, 90), (130, 90) and
// (100, 140).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace face {
namespace test_support {

// Fractions of the box sides, in the order of the ids: the first point starts at x = 50 + 0.2 x
// 100 = 70 and y = 60 + 0.3 x 100 = 90.
const std::vector<Point2Df> kMean = {{0.2, 0.3}, {0.8, 0.3}, {0.5, 0.8}};
const Rect kBox(50, 60, 100, 100);

// Regressor settings for ids 2, 5, 8, with extra members (", key: value").
inline Json::Value ParamJson(const std::string& extra = "") {
  // The extra text goes in just before the closing brace, hence its leading comma; when it is
  // empty the object still closes correctly.
  return test::ParseJson(R"({"landmarks": [2, 5, 8], "output_stage_debug_image": false,
    "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": [])" + extra + "}");
}

template <typename Param>
Param LoadedParam(const std::string& extra = "") {
  Param param;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns Param. A failed load marks the test as failed and prints the extra members.
  EXPECT_EQ(param.Load(ParamJson(extra)), 0) << extra;
  return param;
}

inline DetectedRect Detection(const Rect& box = kBox, int rotation = 0) {
  DetectedRect d;
  d.mDetRect = box;
  d.mDetInplaneRot = rotation;
  return d;
}

inline ImageBaseCImg<unsigned char> Uniform(unsigned w, unsigned h, unsigned char value, unsigned channels = 1) {
  ImageBaseCImg<unsigned char> image;
  EXPECT_EQ(image.Create(w, h, channels), 0);
  // The cast widens the product before it is multiplied out, so large sizes do not wrap in
  // unsigned. The fill treats the pixels as one contiguous run of w x h x channels bytes.
  std::fill(image.GetData(), image.GetData() + size_t(w) * h * channels, value);
  return image;
}

// The points under ids, in order.
inline std::vector<Point2Df> Points(const FacialLandmarks& landmarks, const std::vector<int>& ids = {2, 5, 8}) {
  std::vector<Point2Df> out;
  for (int id : ids) {
    Point2Df p;
    // A missing id fails the test but still adds a point, so out[i] keeps belonging to ids[i].
    EXPECT_EQ(landmarks.GetPoint(id, &p), 0) << id;
    out.push_back(p);
  }
  return out;
}

// The keys both regressors read: every one read, each required one missing
// or of the wrong type refused.
template <typename Param>
void ExpectSharedKeysRead() {
  Param param;
  ASSERT_EQ(param.Load(test::ParseJson(R"({"landmarks": [8, 2], "output_stage_debug_image": true,
      "output_random_forest_debug_image": false, "infer_path": "p", "attribute_names": ["x", "y"],
      "output_random_forest_shift": true})")), 0);
  // The ids are given in descending order, so a loader that sorted them would fail here.
  EXPECT_EQ(param.mLandmarks.mLandmarkIds, (std::vector<int>{8, 2}));
  EXPECT_TRUE(param.mOutputStageDebugImage);
  EXPECT_FALSE(param.mOutputRandomForestDebugImage);
  EXPECT_TRUE(param.mOutputRandomForestShift);
  EXPECT_EQ(param.mInferPath, "p");
  EXPECT_EQ(param.mAttributeNames, (std::vector<std::string>{"x", "y"}));
  // Loads into the same object again, this time without the optional shift key: the true from the
  // first load must fall back to false.
  EXPECT_EQ(param.Load(ParamJson()), 0);
  EXPECT_FALSE(param.mOutputRandomForestShift);

  // Each row spoils one key of otherwise complete settings. Missing landmarks give -10000, another
  // missing required key gives -10302, and a value of the wrong type gives -10309. The shift key
  // appears only with a wrong type, since leaving it out is allowed.
  const std::vector<std::pair<std::string, int>> cases = {
      {R"({"output_stage_debug_image": false, "output_random_forest_debug_image": false,
          "infer_path": "", "attribute_names": []})", -10000},
      {R"({"landmarks": [2], "output_random_forest_debug_image": false, "infer_path": "",
          "attribute_names": []})", -10302},
      {R"({"landmarks": [2], "output_stage_debug_image": false, "infer_path": "", "attribute_names": []})",
       -10302},
      {R"({"landmarks": [2], "output_stage_debug_image": false, "output_random_forest_debug_image": false,
          "attribute_names": []})", -10302},
      {R"({"landmarks": [2], "output_stage_debug_image": false, "output_random_forest_debug_image": false,
          "infer_path": ""})", -10302},
      {R"({"landmarks": [2], "output_stage_debug_image": [], "output_random_forest_debug_image": false,
          "infer_path": "", "attribute_names": []})", -10309},
      {R"({"landmarks": [2], "output_stage_debug_image": false, "output_random_forest_debug_image": false,
          "infer_path": [], "attribute_names": []})", -10309},
      {R"({"landmarks": [2], "output_stage_debug_image": false, "output_random_forest_debug_image": false,
          "infer_path": "", "attribute_names": [], "output_random_forest_shift": {}})", -10309},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that no value from an earlier load can stand in for the
    // missing key.
    Param p;
    EXPECT_EQ(p.Load(test::ParseJson(c.first)), c.second) << c.first;
  }
}

}  // namespace test_support
}  // namespace face
}  // namespace tavri
