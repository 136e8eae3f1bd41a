#include "testsupport/verifier_config_writer.h"

#include <utility>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detector/face_detector_2_model.h"
#include "testsupport/detector_config_writer.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/svm_model_bytes.h"

namespace tavri {
namespace test {

namespace {

// With 8 points there are 8 * 7 + 2 = 58 uniform patterns, and one more bin takes the rest.
constexpr int kUniformBins = 59;

constexpr const char* kPoseModelFiles[] = {"face_normalizer_config.json", "mean_face_order.json",
                                           "mean_face_picked_points.pp"};

// The aligner's shape in face-box widths from the box's top-left corner: the
// mean face of models/face3d seen from the front (X, -Y in millimetres over
// 180, outer eye corners 0.5 apart, inner eye corners at height 0.38, the
// chin at the box's bottom), and the eye centres between their corners. A
// regressor without stages places it in every detected box, so the pose of
// every found face is about 0.
struct AlignerPoint {
  int id;  // landmark id
  double x, y;
};
// The outer eye corners, for example, lie at 0.5 -+ 45 / 180, that is 0.25 and 0.75, and the chin
// at 0.38 + 112 / 180, about 1.0.
constexpr double kMm = 1.0 / 180.0;
constexpr AlignerPoint kAlignerShape[] = {
    {1, 0.5 - 45 * kMm, 0.38 - 2 * kMm},    // left_eye_left
    {2, 0.5 - 30.5 * kMm, 0.38 - 1 * kMm},  // left_eye_center
    {3, 0.5 - 16 * kMm, 0.38},              // left_eye_right
    {4, 0.5 + 16 * kMm, 0.38},              // right_eye_left
    {5, 0.5 + 30.5 * kMm, 0.38 - 1 * kMm},  // right_eye_center
    {6, 0.5 + 45 * kMm, 0.38 - 2 * kMm},    // right_eye_right
    {7, 0.5 - 17 * kMm, 0.38 + 44 * kMm},   // nose_left
    {8, 0.5, 0.38 + 38 * kMm},              // nose_center
    {9, 0.5 + 17 * kMm, 0.38 + 44 * kMm},   // nose_right
    {10, 0.5 - 25 * kMm, 0.38 + 68 * kMm},  // mouth_left
    {11, 0.5 + 25 * kMm, 0.38 + 68 * kMm},  // mouth_right
    {29, 0.5, 0.38 + 112 * kMm},            // chin
};

// Parses the fixed texts of the configuration; the first failure is kept.
class Texts {
 public:
  // A text that fails to parse still yields the helper's root, so the caller can go on and test
  // Status once after the last text.
  Json::Value operator()(const std::string& text) {
    JsonConfigHelper helper;
    const int code = helper.LoadFromString(text, false);
    if (code != 0 && mStatus == 0) mStatus = code;
    return helper.GetRoot();
  }
  int Status() const { return mStatus; }

 private:
  int mStatus = 0;
};

std::string Compact(const Json::Value& value) {
  JsonConfigHelper helper;
  helper = value;
  return helper.ToCompactString();
}

// A member whose configuration is a file of the model directory (its
// "common_path" is the composite's).
Json::Value FileMember(const std::string& type, const std::string& file) {
  Json::Value member(Json::objectValue);
  member["type"] = type;
  member["config"]["config_path"] = file;
  return member;
}

// Replaces the type when it equals missing, so a test can take out one part by name; key and
// config stay as they are. A name that matches no type changes nothing.
Json::Value Member(const std::string& type, const Json::Value& config, bool model, const std::string& missing) {
  Json::Value member(Json::objectValue);
  member["type"] = type == missing ? (model ? "null_model" : "null_param") : type;
  member["config"] = config;
  return member;
}

// A composite of the given members; keySet is "model_key_set" or
// "object_key_set". Only the outermost composites name the model directory
// ("common_path"): every member inherits it, so each file is named relative
// to the directory and the directory can move.
Json::Value Composite(const char* keySet, const std::vector<std::pair<std::string, Json::Value>>& members) {
  Json::Value root(Json::objectValue);
  root[keySet] = Json::Value(Json::arrayValue);
  for (const auto& m : members) {
    root[keySet].append(m.first);
    root[m.first] = m.second;
  }
  return root;
}

}  // namespace

// One block over the whole rectangle means a single histogram, in line with the kUniformBins
// weights of WriteOneWeightSvm.
std::string LbpConfigJson(int width, int height) {
  return R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_enable_uniform_mode": true, )"
         R"("lbp_h_blocks": 1, "lbp_w_blocks": 1, "rect_width": )" +
         std::to_string(width) + R"(, "rect_height": )" + std::to_string(height) + "}";
}

int WriteOneWeightSvm(const std::string& dir, const std::string& name, int bin, double rho) {
  CompressedSvm svm;
  svm.rho = rho;
  svm.scale = 1.0;
  svm.q.assign(kUniformBins, 0);
  // bin must be in 0..58. The other weights stay 0, so this is the one bin that carries weight.
  svm.q[size_t(bin)] = 127;
  return WriteStringToFile(dir + "/" + name, CompressedSvmBytes(svm));
}

// The texts are joined without escaping, so dir and modelFile must not contain quotes or
// backslashes. extraJson holds bare members such as "a": 1, with neither braces nor a leading
// comma.
std::string ClassifierJson(const std::string& dir, const std::string& modelFile, int rectWidth,
                           int rectHeight, const std::string& extraJson) {
  std::string text = R"({"common_path": ")" + dir + R"(/", "lbp_extractor": )" +
                     LbpConfigJson(rectWidth, rectHeight) + R"(, "model_file": ")" + modelFile + "\"";
  if (!extraJson.empty()) text += ", " + extraJson;
  return text + "}";
}

// Returned as a JSON object, so a caller can change single keys before handing it on as ownKeys.
Json::Value DefaultVerifierKeys() {
  JsonConfigHelper helper;
  helper.LoadFromString(R"({"num_frames_wait_to_start": 3, "max_num_consistent_frames_without_face": 3,
      "max_num_non_face_continuity_frame": 3, "non_face_continuity_threshold": 0.5,
      "non_face_continuity_3_frames_threshold": 1.0, "is_fix_eye_align": false,
      "enable_color_hist_based_continuity": true, "enable_face_rect_based_continuity": true,
      "enable_face_pose_based_continuity": true, "enable_no_face_continuity": true,
      "overlap_ratio_threshold_of_continuity_face": 0.5, "buffer_size": 6, "frontal_view_det_thre": 0.5,
      "frontal_view_det_of_cont_face": 0.2, "max_allowed_y_pose": 15, "max_allowed_x_pose": 20})",
                        false);
  return helper.GetRoot();
}

int WriteVerifierConfig(const std::string& dir, const std::string& cascadeXml, const std::string& face3dDir,
                        const Json::Value& ownKeys, const std::string& missing, VerifierConfig* out,
                        bool lbfAligner) {
  Texts parse;
  // Detection with the converted frontal cascade on every pixel of every
  // pyramid level (a coarser grid moves the box with the search area from
  // frame to frame), the mean face placed in the box, no filter.
  HsrModelRecipe aligner;
  Json::Value alignerIds(Json::arrayValue);
  for (const AlignerPoint& p : kAlignerShape) {
    aligner.meanShape.push_back(Point2Df{p.x, p.y});
    alignerIds.append(p.id);
  }
  int code = WriteStringToFile(dir + "/mean_face_aligner.bin", WriteHsrModel(aligner));
  if (code != 0) return code;
  Json::Value cascadeModel;
  code = face::ConvertTestCascade(dir, cascadeXml, &cascadeModel);
  if (code != 0) return code;
  face::FaceDetector2Model detectorModel;
  code = detectorModel.Load(cascadeModel);
  if (code != 0) return code;
  JsonConfigHelper file;
  Json::Value detalignModel(Json::objectValue);
  detalignModel["detector"] = cascadeModel;
  detalignModel["detector"].removeMember("common_path");
  detalignModel["lbf_regressor"]["is_enable"] = false;
  detalignModel["hsr_regressor"] = parse(HsrModelJson("", "mean_face_aligner.bin"));
  detalignModel["hsr_regressor"]["is_enable"] = true;
  JsonConfigHelper lbfModel, lbfParam;
  if (lbfAligner) {
    // The converted model's "model" is relative to detection with alignment's common path, dir.
    if ((code = lbfModel.LoadFromFile(dir + "/lbf_model.json")) != 0) return code;
    if ((code = lbfParam.LoadFromFile(dir + "/lbf_param.json")) != 0) return code;
    detalignModel["lbf_regressor"] = lbfModel.GetRoot();
    detalignModel["lbf_regressor"]["is_enable"] = true;
    detalignModel["hsr_regressor"]["is_enable"] = false;
  }
  file = detalignModel;
  if ((code = file.SaveToFile(dir + "/detalign_model.json")) != 0) return code;
  Json::Value detalignParam(Json::objectValue);
  detalignParam["detector"] = face::OpenCvLikeDetectorConfig(detectorModel, 1.1, 24);
  detalignParam["detector"]["detector"]["xStep"] = 1;
  detalignParam["detector"]["detector"]["yStep"] = 1;
  detalignParam["lbf_regressor"]["is_enable"] = false;
  detalignParam["hsr_regressor"] = parse(R"({"is_enable": true, "output_stage_debug_image": false,
      "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": []})");
  detalignParam["hsr_regressor"]["landmarks"] = alignerIds;
  if (lbfAligner) {
    detalignParam["lbf_regressor"] = lbfParam.GetRoot();
    detalignParam["lbf_regressor"]["is_enable"] = true;
    detalignParam["hsr_regressor"]["is_enable"] = false;
  }
  detalignParam["nms"] = parse(R"({"overlap": 0.2, "mode": 1, "score_type": 0})");
  file = detalignParam;
  if ((code = file.SaveToFile(dir + "/detalign_param.json")) != 0) return code;
  // The pose model's files beside the others.
  for (const char* name : kPoseModelFiles) {
    std::string content;
    if ((code = ReadFileToString(face3dDir + "/" + name, &content)) != 0) return code;
    if ((code = WriteStringToFile(dir + "/" + name, content)) != 0) return code;
  }

  const Json::Value preModel = Composite(
      "model_key_set",
      {{"face_detector_with_alignment", FileMember("face_detector_with_alignment", "detalign_model.json")},
       {"face_normalizer", FileMember("face_normalizer", "face_normalizer_config.json")}});
  Json::Value preParam = Composite(
      "object_key_set",
      {{"face_detector_with_alignment", FileMember("face_detector_with_alignment", "detalign_param.json")},
       {"face_normalizer", FileMember("face_normalizer", "face_normalizer_config.json")}});
  preParam["is_3d_pose"] = true;

  // Expression classifiers: one-weight SVMs over the LBP bin of flat pixels.
  const std::string svm = "expression_svm.bin";
  if ((code = WriteOneWeightSvm(dir, svm, kFlatBin, 0.0)) != 0) return code;
  Json::Value classifierModel = parse(ClassifierJson(dir, svm, 24, 12, ""));
  classifierModel.removeMember("common_path");
  const Json::Value eyeParam = parse(R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye"})");
  const Json::Value mouthParam =
      parse(R"({"threshold": 0.0, "open_or_close": "open", "attribute_name": "mouth", "udd_threshold": 1.0})");
  auto machine = [&](const std::vector<std::string>& keys, const Json::Value& memberParam, const char* ownText,
                     Json::Value* model, Json::Value* param) {
    std::vector<std::pair<std::string, Json::Value>> models, params;
    for (const std::string& key : keys) {
      models.emplace_back(key, Member(key, classifierModel, true, missing));
      params.emplace_back(key, Member(key, memberParam, false, missing));
    }
    *model = Composite("model_key_set", models);
    *param = Composite("object_key_set", params);
    const Json::Value own = parse(ownText);
    for (const std::string& name : own.getMemberNames()) (*param)[name] = own[name];
  };
  Json::Value eyeModel, eyeMachineParam, mouthModel, mouthMachineParam;
  machine({"eye_open_expression", "eye_close_expression"}, eyeParam,
          R"({"angle_x_threshold": 10, "angle_y_threshold": 15, "min_detect_rect_overlap": 0.5,
              "num_frames_wait_to_start": 2, "num_frames_wait_to_pass": 2})",
          &eyeModel, &eyeMachineParam);
  machine({"mouth_open_expression", "mouth_close_expression"}, mouthParam,
          R"({"angle_x_threshold": 10, "angle_y_threshold": 15, "min_mouth_open_frame": 2,
              "min_mouth_close_frame": 2, "min_detect_rect_overlap": 0.5, "num_frames_wait_to_start": 2})",
          &mouthModel, &mouthMachineParam);

  const Json::Value colour = parse(R"({"threshold_for_discontinuity": 0.5, "threshold_for_continuity": 0.1,
      "block_split_num": 3, "color_bin_size": 32, "rect_shift_ratio_for_y_rot": 0.1, "resized_width": 10,
      "resized_height": 10, "inner_landmark_ids": [1], "left_landmark_ids": [2, 3], "right_landmark_ids": [],
      "rect_size": 1.5, "frontal_view_landmark_ids": [2, 5], "side_view_landmark_ids": [5],
      "frontal_view_mean_shape": {"left_eye_center": {"x": 30, "y": 40}, "right_eye_center": {"x": 70, "y": 41}}})");
  const Json::Value rect = parse(R"({"min_overlap_ratio_threshold": 0.3, "min_area_ratio_threshold": 0.5,
      "min_face_pos_x": 0, "max_face_pos_x": 0, "min_face_pos_y": 0, "max_face_pos_y": 0,
      "landmark_ids_bound": [1, 6, 10, 11, 29]})");
  const Json::Value pose = parse(R"({"x_max_delta_frontal": 8, "y_max_delta_frontal": 8,
      "z_max_delta_frontal": 8, "y_min_for_side": 15})");
  if (parse.Status() != 0) return parse.Status();

  const char* kPre = "face_preprocessor_4_action_verifier";
  Json::Value model = Composite("model_key_set",
                                {{kPre, Member(kPre, preModel, true, missing)},
                                 {"eye_close_verifier", Member("eye_close_verifier", eyeModel, true, missing)},
                                 {"mouth_open_verifier", Member("mouth_open_verifier", mouthModel, true, missing)}});
  Json::Value param = Composite(
      "object_key_set",
      {{kPre, Member(kPre, preParam, false, missing)},
       {"eye_close_verifier", Member("eye_close_verifier", eyeMachineParam, false, missing)},
       {"mouth_open_verifier", Member("mouth_open_verifier", mouthMachineParam, false, missing)},
       {"color_histogram_based_face_continuity",
        Member("color_histogram_based_face_continuity", colour, false, missing)},
       {"face_rect_based_face_continuity", Member("face_rect_based_face_continuity", rect, false, missing)},
       {"face_pose_based_face_continuity", Member("face_pose_based_face_continuity", pose, false, missing)},
       {"dark_illumination_classification",
        Member("dark_illumination_classification", Json::Value(Json::objectValue), false, missing)}});
  for (const std::string& name : ownKeys.getMemberNames()) param[name] = ownKeys[name];
  model["common_path"] = param["common_path"] = dir + "/";
  out->model = Compact(model);
  out->param = Compact(param);
  return 0;
}

int WriteActionConfigFiles(const std::string& dir, const std::string& cascadeXml, const std::string& face3dDir,
                           const Json::Value& ownKeys, const std::string& missing, bool lbfAligner) {
  VerifierConfig config;
  int code = WriteVerifierConfig(dir, cascadeXml, face3dDir, ownKeys, missing, &config, lbfAligner);
  const std::pair<const char*, const std::string*> files[] = {{"action_set_config_android.json", &config.param},
                                                               {"action_set_model_config_android.json", &config.model}};
  for (const auto& file : files) {
    if (code != 0) break;
    JsonConfigHelper helper;
    code = helper.LoadFromString(*file.second, false);
    // The service sets "common_path" to the directory it is given.
    helper.GetRoot().removeMember("common_path");
    if (code == 0) code = WriteStringToFile(dir + "/" + file.first, helper.GetRoot().toStyledString());
  }
  return code;
}

}  // namespace test
}  // namespace tavri
