/*
 * Supplies what the action verifier tests need: configuration texts, scripted classifiers and
 * camera-like frames. WriteVerifierConfig writes the detector's files into a temporary directory
 * and nests the members into two JSON texts, one for models and one for parameters.
 * ScriptedVerifierRig::Build loads those texts, then hands the verifier a preprocessor over the
 * given engines and four ScriptedClassifier objects which answer by the number read from the
 * frame. MakeCascadeFixtureEngines instead takes the detector out of the loaded configuration, so
 * that it can run on the photo frames of MakeAstronautFrame. Steps that can fail pass on the first
 * nonzero code.
 */
#include "face/module/facial_action/action_detector2/verifier_test_support.h"

#include <random>
#include <stdexcept>
#include <thread>

#include <json/writer.h>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "face/algorithm/attribute/attribute_test_support.h"
#include "face/algorithm/detector/detector_test_support.h"
#include "face/module/facial_action/action_detector2/face_record_builder.h"
#include "face/module/facial_action/action_detector2/scripted_face_engines.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace test {

namespace {

// An empty indentation makes the writer put the whole document on one line.
std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A member whose settings stay in a file of their own and are named by directory and file name.
// The callers pass dir with its trailing slash.
Json::Value FileMember(const std::string& type, const std::string& dir, const std::string& file) {
  Json::Value member(Json::objectValue);
  member["type"] = type;
  member["config"]["common_path"] = dir;
  member["config"]["config_path"] = file;
  return member;
}

// A member with its settings inline. When type equals missing, only the "type" value turns into
// "null_model" or "null_param"; the settings stay, and so does the name under which the caller
// files the member. A test can thus knock out one part while the key sets remain complete.
Json::Value Member(const std::string& type, const Json::Value& config, bool model, const std::string& missing) {
  Json::Value member(Json::objectValue);
  member["type"] = type == missing ? (model ? "null_model" : "null_param") : type;
  member["config"] = config;
  return member;
}

// A composite of the given members; keySet is "model_key_set" or
// "object_key_set".
Json::Value Composite(const std::string& dir, const char* keySet,
                      const std::vector<std::pair<std::string, Json::Value>>& members) {
  // The key set keeps the order of the list, and each member is stored beside it under its own
  // name. A name given twice would be listed twice but keep only the later settings.
  Json::Value root(Json::objectValue);
  root["common_path"] = dir + "/";
  root[keySet] = Json::Value(Json::arrayValue);
  for (const auto& m : members) {
    root[keySet].append(m.first);
    root[m.first] = m.second;
  }
  return root;
}

}  // namespace

// The verifier's own top-level keys, without any members. A test can change single values in the
// returned object before giving it to WriteVerifierConfig, which copies the keys into the
// parameter text.
Json::Value DefaultVerifierKeys() {
  return ParseJson(R"({"num_frames_wait_to_start": 3, "max_num_consistent_frames_without_face": 3,
      "max_num_non_face_continuity_frame": 3, "non_face_continuity_threshold": 0.5,
      "non_face_continuity_3_frames_threshold": 1.0, "is_fix_eye_align": false,
      "enable_color_hist_based_continuity": true, "enable_face_rect_based_continuity": true,
      "enable_face_pose_based_continuity": true, "enable_no_face_continuity": true,
      "overlap_ratio_threshold_of_continuity_face": 0.5, "buffer_size": 6, "frontal_view_det_thre": 0.5,
      "frontal_view_det_of_cont_face": 0.2, "max_allowed_y_pose": 15, "max_allowed_x_pose": 20})");
}

// Builds from the inside out: detector files, preprocessor, the eye and mouth machines, then the
// two outer composites. out is assigned only at the end, so a failure leaves it as it was. The
// texts refer to files in dir by path, so dir has to exist until they have been loaded.
int WriteVerifierConfig(const TempDir& dir, const Json::Value& ownKeys, const std::string& missing,
                        VerifierConfig* out) {
  // Detection with the converted frontal cascade, no regressor, no filter.
  Json::Value cascadeModel;
  // The cascade is needed in two forms: as JSON for the model file, and loaded into detectorModel
  // because the detector's parameters are derived from the loaded model further down.
  int code = face::ConvertTestCascade(dir.Path(), face::kFrontalFaceCascade, &cascadeModel);
  if (code != 0) return code;
  face::FaceDetector2Model detectorModel;
  code = detectorModel.Load(cascadeModel);
  if (code != 0) return code;
  // One helper serves both files: each assignment replaces its content before the next save.
  JsonConfigHelper file;
  Json::Value detalignModel(Json::objectValue);
  detalignModel["detector"] = cascadeModel;
  detalignModel["lbf_regressor"]["is_enable"] = false;
  file = detalignModel;
  if ((code = file.SaveToFile(dir.File("detalign_model.json"))) != 0) return code;
  Json::Value detalignParam(Json::objectValue);
  detalignParam["detector"] = face::OpenCvLikeDetectorConfig(detectorModel, 1.1, 24);
  detalignParam["lbf_regressor"]["is_enable"] = false;
  detalignParam["nms"] = ParseJson(R"({"overlap": 0.2, "mode": 1, "score_type": 0})");
  file = detalignParam;
  if ((code = file.SaveToFile(dir.File("detalign_param.json"))) != 0) return code;
  const std::string face3d = TAVRI_MODELS_DIR "/face3d/";
  const std::string path = dir.Path() + "/";

  // The normalizer names the same file on the model side and on the parameter side, while the
  // detector has one file for each.
  const Json::Value preModel = Composite(
      dir.Path(), "model_key_set",
      {{"face_detector_with_alignment", FileMember("face_detector_with_alignment", path, "detalign_model.json")},
       {"face_normalizer", FileMember("face_normalizer", face3d, "face_normalizer_config.json")}});
  Json::Value preParam = Composite(
      dir.Path(), "object_key_set",
      {{"face_detector_with_alignment", FileMember("face_detector_with_alignment", path, "detalign_param.json")},
       {"face_normalizer", FileMember("face_normalizer", face3d, "face_normalizer_config.json")}});
  // Set after Composite because it is a key of the preprocessor itself and not a member, so it
  // must not appear in "object_key_set".
  preParam["is_3d_pose"] = true;

  // Expression classifiers: one-weight SVMs over the LBP bin of flat pixels.
  const std::string svm = WriteOneWeightSvm(dir, "expression_svm.bin", kFlatBin, 0.0);
  // All four expression members share this one classifier model; the eye pair and the mouth pair
  // differ in their parameters only.
  const Json::Value classifierModel = ParseJson(ClassifierJson(dir, svm, 24, 12, ""));
  const Json::Value eyeParam = ParseJson(R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye"})");
  const Json::Value mouthParam = ParseJson(
      R"({"threshold": 0.0, "open_or_close": "open", "attribute_name": "mouth", "udd_threshold": 1.0})");
  // Makes the model and the parameter composite of one action machine from the same key list, so
  // that the two sets name the same members. missing is passed down to here as well, so a single
  // expression classifier can be knocked out inside its machine.
  auto machine = [&](const std::vector<std::string>& keys, const Json::Value& memberParam, const char* ownText,
                     Json::Value* model, Json::Value* param) {
    std::vector<std::pair<std::string, Json::Value>> models, params;
    for (const std::string& key : keys) {
      models.emplace_back(key, Member(key, classifierModel, true, missing));
      params.emplace_back(key, Member(key, memberParam, false, missing));
    }
    *model = Composite(dir.Path(), "model_key_set", models);
    *param = Composite(dir.Path(), "object_key_set", params);
    const Json::Value own = ParseJson(ownText);
    // The machine's own settings go in last, next to the members and outside the key set. A
    // setting named like a member would replace that member.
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

  const Json::Value colour = ParseJson(R"({"threshold_for_discontinuity": 0.5, "threshold_for_continuity": 0.1,
      "block_split_num": 3, "color_bin_size": 32, "rect_shift_ratio_for_y_rot": 0.1, "resized_width": 10,
      "resized_height": 10, "inner_landmark_ids": [1], "left_landmark_ids": [2, 3], "right_landmark_ids": [],
      "rect_size": 1.5, "frontal_view_landmark_ids": [2, 5], "side_view_landmark_ids": [5],
      "frontal_view_mean_shape": {"left_eye_center": {"x": 30, "y": 40}, "right_eye_center": {"x": 70, "y": 41}}})");
  // The four position values have to be present for loading, but the box classifier replaces them
  // with the window of the earlier image at every Classify, so zeros are enough.
  const Json::Value rect = ParseJson(R"({"min_overlap_ratio_threshold": 0.3, "min_area_ratio_threshold": 0.5,
      "min_face_pos_x": 0, "max_face_pos_x": 0, "min_face_pos_y": 0, "max_face_pos_y": 0,
      "landmark_ids_bound": [1, 6, 10, 11, 29]})");
  const Json::Value pose = ParseJson(R"({"x_max_delta_frontal": 8, "y_max_delta_frontal": 8,
      "z_max_delta_frontal": 8, "y_min_for_side": 15})");

  // Used both as the name of the member and as its type, which is what Member compares with
  // missing.
  const char* kPre = "face_preprocessor_4_action_verifier";
  // Only the preprocessor and the two machines have a model. The continuity classifiers and the
  // illumination check appear in the parameter composite alone, so naming one of them as missing
  // changes only that text.
  Json::Value model = Composite(dir.Path(), "model_key_set",
                                {{kPre, Member(kPre, preModel, true, missing)},
                                 {"eye_close_verifier", Member("eye_close_verifier", eyeModel, true, missing)},
                                 {"mouth_open_verifier", Member("mouth_open_verifier", mouthModel, true, missing)}});
  Json::Value param = Composite(
      dir.Path(), "object_key_set",
      {{kPre, Member(kPre, preParam, false, missing)},
       {"eye_close_verifier", Member("eye_close_verifier", eyeMachineParam, false, missing)},
       {"mouth_open_verifier", Member("mouth_open_verifier", mouthMachineParam, false, missing)},
       {"color_histogram_based_face_continuity",
        Member("color_histogram_based_face_continuity", colour, false, missing)},
       {"face_rect_based_face_continuity", Member("face_rect_based_face_continuity", rect, false, missing)},
       {"face_pose_based_face_continuity", Member("face_pose_based_face_continuity", pose, false, missing)},
       {"dark_illumination_classification",
        Member("dark_illumination_classification", Json::Value(Json::objectValue), false, missing)}});
  // Copied last, so a key in ownKeys wins over a member of the same name. This lets a test
  // overwrite a whole member as well as a plain setting.
  for (const std::string& name : ownKeys.getMemberNames()) param[name] = ownKeys[name];
  out->model = Text(model);
  out->param = Text(param);
  return 0;
}

// ---- scripted classifier ----

void ScriptedClassifier::Answer(int frame, bool positive, double confidence) {
  // The setters and Classify share this lock, so a test may change the script while classifiers
  // run on other threads.
  std::lock_guard<std::mutex> lock(mMutex);
  // Creates the entry if the frame has none; from then on the default no longer applies to it. The
  // throws flag is not touched, so a frame marked by ThrowOn goes on throwing.
  Reply& reply = mReplies[frame];
  reply.positive = positive;
  reply.confidence = confidence;
}

// Applies to frames without an entry of their own, including calls made after this one on frames
// already seen.
void ScriptedClassifier::SetDefault(bool positive, double confidence) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDefault.positive = positive;
  mDefault.confidence = confidence;
}

// Copies the answer that is valid now and marks it as throwing. The frame has its own entry
// afterwards, so a later SetDefault does not reach it.
void ScriptedClassifier::ThrowOn(int frame) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mReplies.find(frame);
  Reply reply = found != mReplies.end() ? found->second : mDefault;
  reply.throws = true;
  mReplies[frame] = reply;
}

// A maxDelay of zero switches the delay off. Otherwise a call waits from 0 up to maxDelay - 1
// microseconds.
void ScriptedClassifier::SetRandomDelay(std::chrono::microseconds maxDelay, unsigned seed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMaxDelay = maxDelay;
  mSeed = seed;
}

// Returns a copy taken under the lock, in the order in which the calls got hold of it. With
// several threads that need not be the order of the frames.
std::vector<int> ScriptedClassifier::CalledFrames() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCalls;
}

int ScriptedClassifier::CallsOn(int frame) const {
  std::lock_guard<std::mutex> lock(mMutex);
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (int f : mCalls) n += f == frame;
  return n;
}

// Looks up the answer for the number carried by the image, waits if a delay is set, then throws or
// fills in the result.
int ScriptedClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& face,
                                 face::AttributeClassificationResult* result) const {
  const int number = ReadFrameNumber(frame);
  Reply reply;
  std::chrono::microseconds delay(0);
  {
    // The lock covers the lookup and the draw but not the wait, so other calls and the setters are
    // not held up by a sleeping one. The call is recorded first, so calls that throw or fail are
    // counted too.
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(number);
    auto found = mReplies.find(number);
    reply = found != mReplies.end() ? found->second : mDefault;
    if (mMaxDelay.count() > 0) {
      // A fresh engine per call, seeded with the next number, makes the sequence of delays
      // repeatable for a given seed. With seed 1 and a maximum of 1000 microseconds the first draw
      // is 48271, which gives 271 microseconds.
      std::minstd_rand engine(mSeed++);
      delay = std::chrono::microseconds(engine() % mMaxDelay.count());
    }
  }
  if (delay.count() > 0) {
    // Reads the whole record while the caller waits for the answer.
    const Json::Value whole = face.ToJson();
    if (whole.isNull()) return -1;
    std::this_thread::sleep_for(delay);
  }
  if (reply.throws) throw std::runtime_error("scripted classifier failure");
  // The reset comes first because it would otherwise wipe the two scripted values.
  face::ResetAttributeResult(mName, result);
  result->isPositive = reply.positive;
  result->confidence = reply.confidence;
  return 0;
}

// ---- real frames ----

int MakeCascadeFixtureEngines(const CompositeModel& model, const CompositeParameter& param,
                              std::shared_ptr<ScriptedFaceEngines>* out) {
  using namespace face::module::action_detector2;
  // Descends two levels: the outer composites give the preprocessor's model and parameters, and
  // these in turn give the detector's.
  FacePreprocessor4ActionVerifierModel* preModel = nullptr;
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  int code = FindPart(model, param, "face_preprocessor_4_action_verifier", &preModel, &preParam);
  if (code != 0) return code;
  face::FaceDetectorWithAlignmentModelAdapter* detectorModel = nullptr;
  face::FaceDetectorWithAlignmentParamAdapter* detectorParam = nullptr;
  code = FindPart(*preModel, *preParam, "face_detector_with_alignment", &detectorModel, &detectorParam);
  if (code != 0) return code;
  auto detection = std::make_shared<FaceDetectorAndPoseEngines>();
  // Init is handed the address of a model that lives inside the loaded composite. Nothing here
  // extends that model's lifetime.
  code = detection->Detector().Init(detectorParam->mParam, &detectorModel->mModel);
  if (code != 0) return code;
  *out = std::make_shared<ScriptedFaceEngines>();
  (*out)->SetDetection(detection);
  return 0;
}

// Cuts a 192 x 192 square out of the photo, enlarges it 2.5 times to 480 x 480 and places it on a
// black 640 x 480 frame. With shift 0 it fills columns 80 to 559; a positive shift moves it right.
// From 560 pixels of shift in either direction the frame is entirely black.
int MakeAstronautFrame(int shift, ImageBaseCImg<unsigned char>* colour, ImageBaseCImg<unsigned char>* gray) {
  ImageBaseCImg<unsigned char> photo, head, scaled;
  int code = photo.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png");
  if (code == 0) code = photo.GetCrop(&head, 109, 0, 192, 192);
  if (code == 0) code = head.GetResized(480, 480, &scaled, 1);
  if (code != 0) return code;
  ImageBaseCImg<unsigned char> frame(640, 480, 3);
  unsigned char* to = frame.GetData();
  const unsigned char* from = scaled.GetData();
  // Paints the margins black explicitly, so they do not depend on what a newly made image holds.
  for (size_t i = 0; i < size_t(640) * 480 * 3; ++i) to[i] = 0;
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 480; ++y) {
      for (unsigned x = 0; x < 480; ++x) {
        // Computed as a signed number, so that a negative shift gives a negative column and not a
        // huge one. With shift 100, source columns from 460 on would land at 640 or beyond and are
        // dropped.
        const int tx = 80 + shift + int(x);
        if (tx < 0 || tx >= 640) continue;
        // Pixels are stored plane by plane: a whole channel, row after row, before the next
        // channel. The two images differ in width, hence the separate offsets.
        to[size_t(c) * 640 * 480 + size_t(y) * 640 + size_t(tx)] = from[size_t(c) * 480 * 480 + size_t(y) * 480 + x];
      }
    }
  }
  *colour = frame;
  // colour is already set at this point, even if the conversion to gray fails.
  return colour->GetGray(gray);
}

// ---- rig ----

int ScriptedVerifierRig::Build(const VerifierConfig& config, std::shared_ptr<ScriptedFaceEngines> scripted) {
  using namespace face::module::action_detector2;
  // The old verifier goes first because it was set up with raw pointers to the model and
  // parameters replaced on the next lines. If loading fails, verifier stays null.
  verifier.reset();
  model.reset(new FacialActionVerifierModel);
  param.reset(new FacialActionVerifierParam);
  int code = model->Load(config.model);
  if (code == 0) code = param->Load(config.param);
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  if (code == 0) code = GetParamAs(*param, "face_preprocessor_4_action_verifier", &preParam);
  if (code != 0) return code;
  // Taken over only after loading has succeeded; a failed Build leaves the engines and classifiers
  // of an earlier one in place.
  engines = std::move(scripted);
  FacialActionVerifierParts parts;
  parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(engines, *preParam);
  // The rig and the verifier's parts share these objects, so a test can still script answers after
  // Setup.
  eyeOpen = std::make_shared<ScriptedClassifier>("eye_open");
  eyeClose = std::make_shared<ScriptedClassifier>("eye_close");
  mouthOpen = std::make_shared<ScriptedClassifier>("mouth_open");
  mouthClose = std::make_shared<ScriptedClassifier>("mouth_close");
  // The defaults describe a face at rest, eyes open and mouth closed, with each pair in agreement.
  // A test scripts only the frames that should differ.
  eyeOpen->SetDefault(true, 2.0);
  eyeClose->SetDefault(false, -1.0);
  mouthOpen->SetDefault(false, -1.0);
  mouthClose->SetDefault(true, 2.0);
  parts.eyeOpen = eyeOpen;
  parts.eyeClose = eyeClose;
  parts.mouthOpen = mouthOpen;
  parts.mouthClose = mouthClose;
  verifier.reset(new FacialActionVerifier);
  return verifier->Setup(model.get(), param.get(), parts);
}

}  // namespace test
}  // namespace tavri
