// Detection-with-alignment configurations of the tests' form: the detector,
// both regressors, the filter, suppression and the DL file.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// Assembles three configurations by string concatenation from two shared fragments, one for the
// detector and one for the settings common to both regressors. The detector goes into all three,
// and the optional sections are then left out, filled in or switched off.
std::vector<Seed> Seeds() {
  // A bare member without outer braces or trailing comma: each seed adds the braces, and a leading
  // comma before anything that follows. Its overlap of 0.5 differs from the 2.0 the harness
  // expects after loading.
  const std::string detector = R"("detector": {"search_area": {"x": 0, "y": 0, "w": 1000, "h": 1000},
      "inplane_rotation": {"is_enabled": false},
      "detector": {"isScaleImageMode": true, "overlap": 0.5, "mode": 0, "minWSize": 24,
                   "maxWSize": 400, "minHSize": 24, "maxHSize": 400, "minSizeRatio": 1.0,
                   "scale": 1.2, "xStep": 2, "yStep": 2, "useCuda": false, "cuaBlkH": 0, "cuaBlkW": 0}})";
  const std::string regressor = R"("landmarks": [2, 5, 8], "output_stage_debug_image": false,
      "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": [])";
  // "dl.json" is the file name the harness writes into its scratch directory. The empty "nms"
  // object in "disabled" is a different case from "detector_only", where the key is absent.
  return {
      {"detector_only", "{" + detector + "}"},
      {"everything", "{" + detector + R"(, "lbf_regressor": {)" + regressor +
                         R"(}, "hsr_regressor": {"is_enable": true, "multi_view_type": "left_view", )" +
                         regressor + R"(}, "dl_regressor": {"is_enable": true, "dl_align_config_path": "dl.json",
                         "left_eye_origin_x": 0.4}, "landmark_based_face_classifier": {"threshold": -0.5},
                         "caffe_filter": {}, "nms": {"overlap": 0.3, "mode": 4, "score_type": 1},
                         "infer_mode": 1, "det_scale_offset": 2, "max_faces_allowed": 3})"},
      {"disabled", "{" + detector + R"(, "lbf_regressor": {"is_enable": false},
                         "hsr_regressor": {"is_enable": false}, "nms": {}})"},
  };
}

}  // namespace fuzz
}  // namespace tavri
