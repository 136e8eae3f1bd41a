// Verifier parameter sets of the tests' form: the own keys with the
// continuity and dark-illumination members inline, and the own keys alone.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// The "common_path" of "/" only fills the key: the harness replaces it with its scratch directory
// before loading.
std::vector<Seed> Seeds() {
  // A run of members without outer braces or a trailing comma, so that it can be joined to others
  // below. The buffer size of 6 stays above the 3 frames to wait, in line with the harness's check
  // that an accepted buffer is larger than the wait.
  const std::string keys = R"("num_frames_wait_to_start": 3, "max_num_consistent_frames_without_face": 3,
      "max_num_non_face_continuity_frame": 3, "non_face_continuity_threshold": 0.5,
      "non_face_continuity_3_frames_threshold": 1.0, "is_fix_eye_align": true,
      "enable_color_hist_based_continuity": true, "enable_face_rect_based_continuity": true,
      "enable_face_pose_based_continuity": true, "enable_no_face_continuity": true,
      "overlap_ratio_threshold_of_continuity_face": 0.5, "buffer_size": 6, "frontal_view_det_thre": 0.5,
      "frontal_view_det_of_cont_face": 0.2, "max_allowed_y_pose": 15, "max_allowed_x_pose": 20)";
  // Each name in "object_key_set" has a member of the same name in this fragment, holding its
  // "type" and "config". A renamed or added entry has to change in both places. The empty
  // "right_landmark_ids" puts an empty list among the inputs.
  const std::string members = R"("object_key_set": ["color_histogram_based_face_continuity",
      "face_rect_based_face_continuity", "face_pose_based_face_continuity", "dark_illumination_classification"],
    "color_histogram_based_face_continuity": {"type": "color_histogram_based_face_continuity", "config": {
      "threshold_for_discontinuity": 0.5, "threshold_for_continuity": 0.1, "block_split_num": 3,
      "color_bin_size": 32, "rect_shift_ratio_for_y_rot": 0.1, "resized_width": 10, "resized_height": 10,
      "inner_landmark_ids": [1], "left_landmark_ids": [2, 3], "right_landmark_ids": [], "rect_size": 1.5,
      "frontal_view_landmark_ids": [2, 5], "side_view_landmark_ids": [5],
      "frontal_view_mean_shape": {"left_eye_center": {"x": 30, "y": 40}, "right_eye_center": {"x": 70, "y": 41}}}},
    "face_rect_based_face_continuity": {"type": "face_rect_based_face_continuity", "config": {
      "min_overlap_ratio_threshold": 0.3, "min_area_ratio_threshold": 0.5, "min_face_pos_x": 0,
      "max_face_pos_x": 0, "min_face_pos_y": 0, "max_face_pos_y": 0, "landmark_ids_bound": [1, 6, 10, 11, 29]}},
    "face_pose_based_face_continuity": {"type": "face_pose_based_face_continuity", "config": {
      "x_max_delta_frontal": 8, "y_max_delta_frontal": 8, "z_max_delta_frontal": 8, "y_min_for_side": 15}},
    "dark_illumination_classification": {"type": "dark_illumination_classification", "config": {
      "threshold_dark": 0.2}})";
  // The second set has an empty "object_key_set" and none of the four members, while its own keys
  // still enable the continuity checks, so the fuzzer also starts from that combination.
  return {
      {"members", "{\"common_path\": \"/\", " + members + ", " + keys + "}"},
      {"own_keys", "{\"common_path\": \"/\", \"object_key_set\": [], " + keys + "}"},
  };
}

}  // namespace fuzz
}  // namespace tavri
