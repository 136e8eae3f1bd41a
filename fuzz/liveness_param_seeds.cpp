// State machine and preprocessor configurations of the tests' form; "%DIR%"
// stands for the harness's directory.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// The harness replaces just the first "%DIR%" it finds, so each text holds it once, in
// "common_path".
std::vector<Seed> Seeds() {
  // A fragment without outer braces, spliced into the eye_close text below. It covers both ways to
  // configure a member: eye_open_expression names the file member.json, eye_close_expression
  // carries its settings inline.
  const std::string eyeMembers = R"("common_path": "%DIR%/", "object_key_set": ["eye_open_expression",
      "eye_close_expression"], "eye_open_expression": {"type": "eye_open_expression", "config": "member.json"},
      "eye_close_expression": {"type": "eye_close_expression", "config": {"threshold": 0.5,
      "left_or_right_eye": "left", "attribute_name": "closed", "convert_result": true}})";
  // The harness gives every text to all three loaders, so each seed also shows two of them a
  // configuration of another kind. The mouth text's wait of 1 frame is the lowest the harness
  // accepts.
  return {
      {"eye_close", "{" + eyeMembers + R"(, "angle_x_threshold": 10, "angle_y_threshold": 15,
          "min_detect_rect_overlap": 0.5, "num_frames_wait_to_start": 3, "num_frames_wait_to_pass": 2})"},
      {"mouth_open", R"({"common_path": "%DIR%/", "object_key_set": ["mouth_open_expression"],
          "mouth_open_expression": {"type": "mouth_open_expression", "config": {"threshold": 0.0,
          "open_or_close": "open", "attribute_name": "mouth", "udd_threshold": 1.0}}, "angle_x_threshold": 10,
          "angle_y_threshold": 15, "min_mouth_open_frame": 2, "min_mouth_close_frame": 2,
          "min_detect_rect_overlap": 0.5, "num_frames_wait_to_start": 1})"},
      {"preprocessor", R"({"common_path": "%DIR%/", "object_key_set": ["face_normalizer"],
          "face_normalizer": {"type": "null_param"}, "is_3d_pose": false})"},
  };
}

}  // namespace fuzz
}  // namespace tavri
