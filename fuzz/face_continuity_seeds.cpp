// Continuity configurations of the tests' form and a block cache written by
// the colour classifier itself.
#include "common/config/json_config_helper.h"
#include "testsupport/face_record_builder.h"
#include "face/module/facial_action/common/face_continuity/face_continuity_classifier.h"
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// The configuration texts are fixed, while the cache text is computed on each call, so it follows
// whatever block form the classifier writes.
std::vector<Seed> Seeds() {
  face::module::ColorHistogramBasedFaceContinuityParam param;
  // Split, bin width and resized width equal those of the harness's classifier. Cache entries are
  // keyed by block rectangle, so the split and the face box below must stay in step with the
  // harness.
  param.mBlockSplitNum = 2;
  param.mColorBinSize = 32;
  param.mResizedWidth = 16;
  face::module::ColorHistogramBasedFaceContinuity classifier;
  classifier.Init(nullptr, &param);
  ImageBaseCImg<unsigned char> image(64, 64, 3);
  // The cast wraps modulo 256: i = 36 gives 252 and i = 37 gives 3. As 7 is odd, any 256
  // consecutive bytes hold each value once.
  for (unsigned i = 0; i < 64 * 64 * 3; ++i) image.GetData()[i] = (unsigned char)(i * 7);
  test::FaceRecordRecipe recipe;
  recipe.box = Rect(5, 5, 50, 50);
  face::FaceContinuityResult out;
  classifier.Classify(image, test::MakeFaceRecord(recipe), image, test::MakeFaceRecord(recipe), &out);
  JsonConfigHelper cache;
  // The harness parses its whole input as the cache and nests it under "color_hist" itself, so the
  // seed is the bare block value.
  cache = out.detail["face2"];
  return {
      {"box", R"({"min_overlap_ratio_threshold": 0.3, "min_area_ratio_threshold": 0.5, "min_face_pos_x": 1,
          "max_face_pos_x": 2, "min_face_pos_y": 3, "max_face_pos_y": 4, "landmark_ids_bound": [1, 6, 10]})"},
      {"pose", R"({"x_max_delta_frontal": 5, "y_max_delta_frontal": 5, "z_max_delta_frontal": 1,
          "y_min_for_side": 15})"},
      {"colour", R"({"enable_check_face_pose": true, "threshold_for_discontinuity": 0.5,
          "threshold_for_continuity": 0.1, "block_split_num": 3, "color_bin_size": 10,
          "rect_shift_ratio_for_y_rot": 0.1, "resized_width": 20, "resized_height": 7,
          "inner_landmark_ids": [1], "left_landmark_ids": [2, 3], "right_landmark_ids": [], "rect_size": 1.5,
          "frontal_view_landmark_ids": [2, 5], "side_view_landmark_ids": [5],
          "frontal_view_mean_shape": {"left_eye_center": {"x": 30, "y": 40},
                                      "right_eye_center": {"x": 70, "y": 41}}})"},
      {"cache", cache.ToCompactString()},
  };
}

}  // namespace fuzz
}  // namespace tavri
