// The preprocessor set up by Init from its composite configuration: OpenCV's
// frontal-face cascade converted into the detector's form and the committed
// mean-face pose model, on a real photograph against OpenCV's cascade
// classifier.
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "testsupport/detector_test_support.h"
#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"
#include "testsupport/face_record_builder.h"
#include "testsupport/scripted_face_engines.h"
#include "testsupport/json_text.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using test::ScriptedFrame;

// Both values go into the converted detector's parameters and into OpenCV's reference run, so the
// two scan comparable sizes. Changing them for one side only would make the boxes drift apart.
constexpr double kScaleFactor = 1.1;
constexpr unsigned kMinSize = 24;

// Writes a working configuration into a temporary directory before each test: the converted
// cascade as detector, with the landmark regressor switched off. The string helpers then build
// composite texts around these files, with one piece left out or renamed where a failure is
// wanted.
class PreprocessorOnAPhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadGrayTestImage("astronaut.png", &mGray), 0);
    Json::Value cascadeModel;
    ASSERT_EQ(ConvertTestCascade(mDir.Path(), kFrontalFaceCascade, &cascadeModel), 0);
    FaceDetector2Model detectorModel;
    // The converted cascade is loaded once here because the detector's parameters are derived from
    // the loaded model.
    ASSERT_EQ(detectorModel.Load(cascadeModel), 0);

    // Detection only: no regressor, no filter.
    JsonConfigHelper file;
    Json::Value model(Json::objectValue);
    model["detector"] = cascadeModel;
    // The regressor must be off in the model and in the parameters alike, since no regressor data
    // is written.
    model["lbf_regressor"]["is_enable"] = false;
    file = model;
    ASSERT_EQ(file.SaveToFile(mDir.File("detalign_model.json")), 0);
    Json::Value param(Json::objectValue);
    param["detector"] = OpenCvLikeDetectorConfig(detectorModel, kScaleFactor, kMinSize);
    param["lbf_regressor"]["is_enable"] = false;
    param["nms"] = test::ParseJson(R"({"overlap": 0.2, "mode": 1, "score_type": 0})");
    file = param;
    ASSERT_EQ(file.SaveToFile(mDir.File("detalign_param.json")), 0);
  }

  // Builds one member entry: the type, and a config that points to a file, as in {"type": "T",
  // "config": {"common_path": "D", "config_path": "F"}}.
  std::string Member(const std::string& type, const std::string& dir, const std::string& file) const {
    return R"({"type": ")" + type + R"(", "config": {"common_path": ")" + dir + R"(", "config_path": ")" + file +
           R"("}})";
  }
  // The composite configurations; a member named in missing is left out.
  std::string ModelJson(const std::string& missing = "") const {
    // The detector's model is stored as "@detalign", not under its type name, so that Init finds
    // it only through the parameter set's key map.
    std::string text = R"({"common_path": ")" + mDir.Path() + R"(", "model_key_set": ["@detalign")";
    if (missing != "face_normalizer") text += R"(, "face_normalizer")";
    text += R"(], "@detalign": )" + Member("face_detector_with_alignment", mDir.Path(), "detalign_model.json");
    text += R"(, "face_normalizer": )" + Member("face_normalizer", kFace3dDir, "face_normalizer_config.json");
    return text + "}";
  }
  // The default key map leads from the detector's parameter key to the model "@detalign". Tests
  // pass another text here to break exactly that link.
  std::string ParamJson(const std::string& keyMap = R"("model_key_map": {"face_detector_with_alignment": "@detalign"})") const {
    return R"({"common_path": ")" + mDir.Path() +
           R"(", "object_key_set": ["face_detector_with_alignment", "face_normalizer"], )" + keyMap +
           R"(, "face_detector_with_alignment": )" +
           Member("face_detector_with_alignment", mDir.Path(), "detalign_param.json") +
           R"(, "face_normalizer": )" + Member("face_normalizer", kFace3dDir, "face_normalizer_config.json") +
           R"(, "is_3d_pose": true})";
  }

  std::string NoNormalizerParam() const {
    std::string text = ParamJson();
    // The key occurs several times in the text; searching for it together with its type finds the
    // member entry and not the key list.
    const size_t at = text.find(R"("face_normalizer": {"type": "face_normalizer")");
    // Skipping 20 characters passes the member's key, so the next match is the value of "type".
    // Its 15 characters are replaced, which leaves the key in place with a type that
    // CreateParameter does not know.
    text.replace(text.find("face_normalizer", at + 20), 15, "null_param");
    return text;
  }
  std::string WithoutDetectorKey() const {
    std::string text = ParamJson("\"param_key_map\": {}");
    // The 33 characters are the opening bracket, the quoted detector key, the comma and the space.
    // Putting the bracket back leaves a valid list that holds only the normalizer.
    text.replace(text.find(R"(["face_detector_with_alignment", )"), 33, "[");
    return text;
  }

  const std::string kFace3dDir = TAVRI_MODELS_DIR "/face3d/";
  test::TempDir mDir;
  ImageBaseCImg<unsigned char> mGray;
};

TEST_F(PreprocessorOnAPhoto, DetectBestFaceFindsTheFaceOpenCvFinds) {
  FacePreprocessor4ActionVerifierModel model;
  FacePreprocessor4ActionVerifierParam param;
  ASSERT_EQ(model.Load(ModelJson()), 0);
  ASSERT_EQ(param.Load(ParamJson()), 0);
  FacePreprocessor4ActionVerifier preprocessor;
  ASSERT_EQ(preprocessor.Init(&model, &param), 0);

  std::vector<Rect> expected;
  ASSERT_EQ(OpenCvFrontalFaces(mGray, kScaleFactor, kMinSize, &expected), 0);
  // The comparison needs one unambiguous reference face, so the test stops if OpenCV finds none or
  // several.
  ASSERT_EQ(expected.size(), 1u);
  const Rect& theirs = expected[0];

  FaceResult out;
  ASSERT_EQ(preprocessor.DetectBestFace(mGray, &out, FaceDetectorWithAlignmentInferOption()), 0);
  ASSERT_TRUE(out.mFaceDet.mEnabled);
  const Rect& box = out.mFaceDet.mDetRect;
  // The two sides may group neighbouring hits differently, so the boxes need only overlap by half,
  // not agree.
  EXPECT_GE(box.GetOverlapRatio(theirs), 0.5)
      << box.x << "," << box.y << " " << box.width << " (score " << out.mFaceDet.mDetScore << ") against "
      << theirs.x << "," << theirs.y << " " << theirs.width;
  std::cout << "best face score " << out.mFaceDet.mDetScore << "\n";
  // DetectBestFace leaves alignment and pose alone, and the record started without them.
  EXPECT_FALSE(out.mFaceAlign.mEnabled);
  EXPECT_FALSE(out.mFacePose.mEnabled);
}

// The verifier tests' set-up on real frames: the real detector answers the
// scripted engines' detections, the script the landmarks and angles.
TEST_F(PreprocessorOnAPhoto, ScriptedEnginesCanDetectWithTheRealDetector) {
  FaceDetectorWithAlignmentParam detectorParam;
  ASSERT_EQ(detectorParam.LoadFromFile("detalign_param.json", mDir.Path()), 0);
  FaceDetectorWithAlignmentModel detectorModel;
  ASSERT_EQ(detectorModel.LoadFromFile("detalign_model.json", mDir.Path(), false), 0);
  auto real = std::make_shared<FaceDetectorAndPoseEngines>();
  ASSERT_EQ(real->Detector().Init(detectorParam, &detectorModel), 0);
  auto engines = std::make_shared<test::ScriptedFaceEngines>();
  // From here on frames without a script go to the real detector, while landmarks and angles still
  // come from the scripted engines.
  engines->SetDetection(real);
  FacePreprocessor4ActionVerifier preprocessor(engines, FacePreprocessor4ActionVerifierParam());

  std::vector<Rect> expected;
  ASSERT_EQ(OpenCvFrontalFaces(mGray, kScaleFactor, kMinSize, &expected), 0);
  ASSERT_EQ(expected.size(), 1u);
  ImageBaseCImg<unsigned char> frame = mGray;
  // The stamp overwrites pixels, so it goes onto a copy and the reference image stays as loaded.
  // Number 3 has no script yet.
  test::StampFrameNumber(&frame, 3);
  FaceResult face;
  ASSERT_EQ(preprocessor.DetectBestFace(frame, &face, {}), 0);
  ASSERT_TRUE(face.mFaceDet.mEnabled);
  EXPECT_GE(face.mFaceDet.mDetRect.GetOverlapRatio(expected[0]), 0.5);
  ASSERT_EQ(preprocessor.ProcessFace(frame, &face), 0);
  // ProcessFace keeps the box the real detector found. The unscripted yaw is 0, so the box is the
  // frontal one, mode 0.
  EXPECT_EQ(face.mFaceAlign.mLandmarks.mFaceRect, test::FixtureFaceRect(face.mFaceDet.mDetRect, 0));
  EXPECT_EQ(face.mFacePose.mAngleY, 0.0);
  // A scripted frame is answered by the script.
  engines->Script(3, ScriptedFrame());
  ASSERT_EQ(preprocessor.DetectBestFace(frame, &face, {}), 0);
  EXPECT_FALSE(face.mFaceDet.mEnabled);
  // The two DetectBestFace calls are the only detections: ProcessFace was given an enabled face
  // and merely aligned it.
  EXPECT_EQ(engines->DetectionCalls().size(), 2u);
}

TEST_F(PreprocessorOnAPhoto, InitNeedsBothMembersAndTheDetectorsKeyMap) {
  struct Case {
    const char* what;
    std::string model, param;
    int code;
  };
  // Each case damages one link of an otherwise working pair of texts. A member that cannot be
  // found gives -10008, whereas a detector key that is absent from the object keys, and so from
  // the key map, gives -10037.
  const Case cases[] = {
      {"no normalizer model", ModelJson("face_normalizer"), ParamJson(), -10008},
      {"detector key mapped to an absent model", ModelJson(),
       ParamJson(R"("model_key_map": {"face_detector_with_alignment": "@elsewhere"})"), -10008},
      {"detector model not mapped: its own name, absent", ModelJson(), ParamJson(R"("param_key_map": {})"),
       -10008},
      {"no normalizer parameters", ModelJson(), NoNormalizerParam(), -10008},
      {"detector not in the object keys", ModelJson(), WithoutDetectorKey(), -10037},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FacePreprocessor4ActionVerifierModel model;
    FacePreprocessor4ActionVerifierParam param;
    ASSERT_EQ(model.Load(c.model), 0);
    ASSERT_EQ(param.Load(c.param), 0);
    FacePreprocessor4ActionVerifier preprocessor;
    EXPECT_EQ(preprocessor.Init(&model, &param), c.code);
    FaceResult out;
    // After a failed Init the preprocessor behaves as before Init: the call succeeds and finds no
    // face, even on the photograph.
    EXPECT_EQ(preprocessor.DetectBestFace(mGray, &out, {}), 0);
    EXPECT_FALSE(out.mFaceDet.mEnabled);
  }
  FacePreprocessor4ActionVerifierModel model;
  ASSERT_EQ(model.Load(ModelJson()), 0);
  // A parameter set of the base class lacks the preprocessor's own members, so Init refuses it by
  // its type.
  CompositeParameter plain;
  FacePreprocessor4ActionVerifier preprocessor;
  EXPECT_EQ(preprocessor.Init(&model, &plain), -10008);
  EXPECT_EQ(preprocessor.Init(nullptr, nullptr), -10008);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
