/*
 * Checks detection, alignment and suppression with models so simple that the outcome can be worked
 * out by hand. The cascade accepts every window, the regressors return fixed shapes, and on a
 * uniform picture the filter scores a constant. The fixture writes the model files once, and its
 * helpers build the parameter and model JSON, which a test edits before Init loads both and
 * connects the detector. Window counts then follow from image size, window size and step, and the
 * left eye's position shows which regressor ran. The last tests cover loading: defaults, order of
 * keys, paths and the composite framework.
 */
#include "face/algorithm/detalign/face_detector_with_alignment.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/member_lookup.h"
#include "testsupport/model_framework_test_doubles.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detector/haar_cascade_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/landmark_classifier_writer.h"
#include "testsupport/log_capture.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::ParseJson;

// Mean shapes of the two regressors (ids 2, 5, 8), in face-box units. With
// no stages each regressor answers its mean shape stretched over the box, so
// the left eye tells which one ran.
const std::vector<Point2Df> kHsrMean = {{0.3, 0.3}, {0.7, 0.3}, {0.5, 0.7}};
const std::vector<Point2Df> kLbfMean = {{0.25, 0.35}, {0.75, 0.35}, {0.5, 0.75}};

// Fills the buffer as one run of width x height x channels values, so the layout of channels does
// not matter. The cast makes the product a size_t from the first factor on.
ImageBaseCImg<unsigned char> Uniform(unsigned w, unsigned h, unsigned char v, unsigned channels = 1) {
  ImageBaseCImg<unsigned char> image(w, h, channels);
  std::fill(image.GetData(), image.GetData() + size_t(w) * h * channels, v);
  return image;
}

// Starts from an empty rectangle and relies on the union ignoring it: if it counted as a point at
// the origin, an area beginning at (160, 48) would come out beginning at (0, 0). Without faces the
// result is the empty rectangle itself.
Rect BoundingBox(const std::vector<FaceResult>& faces) {
  Rect box;
  for (const FaceResult& f : faces) box = box.GetUnion(f.mFaceDet.mDetRect);
  return box;
}

// A set drops repeats, so the tests that use it check which window sizes occur and not how many
// windows there are of each.
std::set<unsigned> Widths(const std::vector<FaceResult>& faces) {
  std::set<unsigned> widths;
  for (const FaceResult& f : faces) widths.insert(f.mFaceDet.mDetRect.width);
  return widths;
}

// Every model file of the tests: a one-stump cascade that takes every
// window (score 1), HSR and LBF models without stages, and the filter.
class DetAlignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainCascade cascade;
    // Since acceptance does not depend on the pixels, the number of detections is pure grid
    // arithmetic.
    cascade.stages = {{-1.0f, {{0, {{0, 0, 24, 24, 1}}, 1.0f, 1.0f, 0.0f}}}};
    ASSERT_EQ(WriteStringToFile(mDir.File("accept.bin"), WritePlainCascade(cascade)), 0);
    ASSERT_EQ(WriteStringToFile(mDir.File("hsr.bin"), test::WriteHsrModel({kHsrMean, {}})), 0);
    test::LbfModelRecipe lbf;
    lbf.meanShape = kLbfMean;
    ASSERT_TRUE(test::WriteLbfModelFiles(lbf, mDir.File("lbf.txt")));
    test::LandmarkClassifierRecipe filter;
    filter.meanShape = {{"left_eye_center", 30, 30}, {"right_eye_center", 70, 30}, {"nose_center", 50, 70}};
    filter.landmarkIds = {2, 5};
    // The two landmarks give 2 x 31 = 62 features, and the one in use, 31 + 27 = 58, belongs to
    // the second patch. On a uniform picture it contributes nothing and the score is 0 - 0.5.
    filter.svm = test::SingleFeatureSvm(2 * test::PatchFeatureLength(filter), 31 + 27, 0.5f);
    mFilterModel = test::LandmarkClassifierModelJson(filter, mDir.Path());
  }

  // Windows of side minSize..maxSize with the pyramid factor scale, grid
  // steps of step resized pixels; suppression mode 1 at 0.2 by scoreType.
  Json::Value ParamJson(unsigned minSize, unsigned maxSize, double scale, unsigned step,
                        int scoreType = 0) const {
    // The configured search area is larger than any picture used here, so it amounts to the whole
    // image until a test replaces it. The filter section is present and therefore switches the
    // filter on.
    Json::Value p = ParseJson(R"({
      "detector": {"search_area": {"x": 0, "y": 0, "w": 100000, "h": 100000},
                   "inplane_rotation": {"is_enabled": false},
                   "detector": {"isScaleImageMode": true, "overlap": 0.5, "mode": 0,
                                "minSizeRatio": 1.0, "useCuda": false, "cuaBlkH": 0, "cuaBlkW": 0}},
      "hsr_regressor": {"is_enable": true, "landmarks": [2, 5, 8], "output_stage_debug_image": false,
                        "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": []},
      "lbf_regressor": {"landmarks": [2, 5, 8], "output_stage_debug_image": false,
                        "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": []},
      "landmark_based_face_classifier": {"threshold": 0.0},
      "nms": {"overlap": 0.2, "mode": 1}})");
    p["common_path"] = mDir.Path();
    // A reference into p: the assignments below change the returned object itself.
    Json::Value& d = p["detector"]["detector"];
    d["minWSize"] = d["minHSize"] = minSize;
    d["maxWSize"] = d["maxHSize"] = maxSize;
    d["scale"] = scale;
    d["xStep"] = d["yStep"] = step;
    p["nms"]["score_type"] = scoreType;
    return p;
  }

  Json::Value ModelJson() const {
    Json::Value m(Json::objectValue);
    m["common_path"] = mDir.Path();
    // The sub-objects name a directory that does not hold the files. They load because the
    // top-level "common_path" replaces it, so every test that loads this model depends on that
    // rule.
    m["detector"] = ParseJson(CascadeModelJson("/elsewhere", "/accept.bin", 1));
    m["hsr_regressor"] = ParseJson(test::HsrModelJson("/elsewhere", "hsr.bin"));
    // HSR has to be switched on explicitly, while the LBF section below loads without a flag.
    m["hsr_regressor"]["is_enable"] = true;
    m["lbf_regressor"] = ParseJson(test::LbfModelJson("/elsewhere", "lbf.txt"));
    m["landmark_based_face_classifier"] = mFilterModel;
    return m;
  }

  // Returns the first status that is not 0, parameters before model, so a test can expect a load
  // error directly. It may be called again in one test: mParam and mModel are loaded anew and the
  // detector is initialised on them before its next use.
  int Init(const Json::Value& param, const Json::Value& model) {
    int code = mParam.Load(param);
    if (code != 0) return code;
    code = mModel.Load(model);
    if (code != 0) return code;
    return mDetAlign.Init(mParam, &mModel);
  }

  test::TempDir mDir;
  Json::Value mFilterModel;
  FaceDetectorWithAlignmentParam mParam;
  // Must outlive mDetAlign, which holds its address; the order of these members ensures it.
  FaceDetectorWithAlignmentModel mModel;
  FaceDetectorWithAlignment mDetAlign;
};

// One window size (96) on a grid of 16 pixels: the windows tile the search
// area exactly when its sides are 96 + a multiple of 16.
TEST_F(DetAlignTest, SearchAreaIsClippedToTheImageAndEmptyWhenOutsideOrInverted) {
  // A 96-pixel window is the 24-pixel base enlarged 4 times, so a step of 4 resized pixels is 4 x
  // 4 = 16 image pixels. Equal minimum and maximum leave a single size.
  Json::Value param = ParamJson(96, 96, 1.5, 4);
  // Mode 0 keeps overlapping windows, which the exact count below needs.
  param["nms"]["mode"] = 0;
  ASSERT_EQ(Init(param, ModelJson()), 0);
  const ImageBaseCImg<unsigned char> image = Uniform(640, 480, 100);
  struct Case {
    bool use;
    double x1, x2, y1, y2;
    Rect expected;  // empty: no faces
  };
  const Case cases[] = {
      {false, 0, 0, 0, 0, {0, 0, 640, 480}},
      {true, 0.25, 0.75, 0.1, 0.9, {160, 48, 320, 384}},
      {true, 0.5, 1.5, 0.5, 1.5, {320, 240, 320, 240}},
      {true, -0.5, 0.5, -0.5, 0.5, {0, 0, 320, 240}},
      {true, 1.2, 1.8, 0.0, 1.0, {}},
      {true, 0.0, 1.0, -1.0, -0.1, {}},
      {true, 0.75, 0.25, 0.1, 0.9, {}},
      {true, 0.25, 0.75, 0.9, 0.1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2);
    FaceDetectorWithAlignmentInferOption option;
    option.mUseSearchArea = c.use;
    option.mSearchX1 = c.x1;
    option.mSearchX2 = c.x2;
    option.mSearchY1 = c.y1;
    option.mSearchY2 = c.y2;
    test::LogCapture log;
    // Three leftover entries show that the output is replaced, also when the search area is empty.
    std::vector<FaceResult> faces(3);
    ASSERT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(image, &faces, option), 0);
    EXPECT_EQ(BoundingBox(faces), c.expected);
    if (c.expected.width == 0) {
      EXPECT_TRUE(faces.empty());
      EXPECT_TRUE(log.Contains("Empty search area, skip."));
    } else {
      // For the second row the area is 320 x 384, giving (224 / 16 + 1) x (288 / 16 + 1) = 15 x 19
      // = 285 windows. Together with the bounding box this shows that no window is lost at the
      // edges.
      EXPECT_EQ(faces.size(), size_t((c.expected.width - 96) / 16 + 1) * ((c.expected.height - 96) / 16 + 1));
    }
    for (const FaceResult& f : faces) {
      EXPECT_TRUE(f.mFaceDet.mEnabled);
      EXPECT_EQ(f.mFaceDet.mDetType, 1);
      // The alignment flag is expected after detection alone, so by itself it does not tell a
      // caller that landmarks were placed.
      EXPECT_TRUE(f.mFaceAlign.mEnabled);
    }
  }
}

// Ratios of the image width; the configured sizes are 24 .. 10000.
TEST_F(DetAlignTest, SizeRatiosSetTheWindowLimitsFromTheWidth) {
  // Sizes grow by 3 from 24: 24, 72, 216, and 648 would no longer fit the height of 480. The step
  // of 1000 resized pixels exceeds the picture, so no second position is reached.
  Json::Value param = ParamJson(24, 10000, 3.0, 1000);
  param["nms"]["mode"] = 0;  // one window per scale, all at the origin
  ASSERT_EQ(Init(param, ModelJson()), 0);
  const ImageBaseCImg<unsigned char> image = Uniform(640, 480, 100);
  struct Case {
    bool use;
    double minRatio, maxRatio;
    std::set<unsigned> widths;
  };
  const Case cases[] = {
      {false, 0, 0, {24, 72, 216}},
      {true, 0.2, 0.6, {128, 384}},          // 128 .. 384, both limits taken
      {true, 0.0375, 0.1, {24}},             // 24 .. 64
      {true, 0.2, 0.1, {}},                  // maximum below minimum
      {true, -0.2, 0.6, {}},                 // minimum 0: no start scale
      {true, 0.2, -0.6, {}},                 // maximum 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minRatio << " .. " << c.maxRatio);
    FaceDetectorWithAlignmentInferOption option;
    option.mUseSizeRatio = c.use;
    option.mMinSizeRatio = c.minRatio;
    option.mMaxSizeRatio = c.maxRatio;
    std::vector<FaceResult> faces;
    ASSERT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(image, &faces, option), 0);
    // With ratios 0.2 and 0.6 the limits are 0.2 x 640 = 128 and 0.6 x 640 = 384, and 128 x 3 =
    // 384 meets the upper one exactly, so the upper limit is inclusive. Impossible limits give no
    // faces and still status 0.
    EXPECT_EQ(Widths(faces), c.widths);
    for (const FaceResult& f : faces) EXPECT_EQ(f.mFaceDet.mDetRect.height, f.mFaceDet.mDetRect.width);
  }
}

TEST_F(DetAlignTest, DetectionRefusesColourImages) {
  ASSERT_EQ(Init(ParamJson(96, 96, 1.5, 4), ModelJson()), 0);
  std::vector<FaceResult> faces(2);
  EXPECT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(Uniform(200, 200, 9, 3), &faces, {}), -103);
  // The refusal comes before the output is touched, unlike an empty search area, which clears it.
  EXPECT_EQ(faces.size(), 2u);
}

// Overlapping windows of equal score: suppression right after detection
// (type 0), after alignment by confidence (type 1) or never (type 2).
TEST_F(DetAlignTest, ScoreTypeChoosesWhenToSuppress) {
  const ImageBaseCImg<unsigned char> image = Uniform(320, 240, 100);
  size_t all = 0, merged = 0;
  {
    // Score type 2 runs first to obtain the count without any suppression, the yardstick for the
    // rows below.
    ASSERT_EQ(Init(ParamJson(96, 96, 1.5, 4, 2), ModelJson()), 0);
    std::vector<FaceResult> faces;
    ASSERT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(image, &faces, {}), 0);
    all = faces.size();
  }
  struct Case {
    int scoreType;
    bool detectionMerged, inferenceMerged;
  };
  // The row for type 0 has to stay first, because it sets the merged count that the row for type 1
  // is compared with. One count serves both, since the windows are equal in detection score and in
  // confidence.
  const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "score type " << c.scoreType);
    ASSERT_EQ(Init(ParamJson(96, 96, 1.5, 4, c.scoreType), ModelJson()), 0);
    std::vector<FaceResult> detected, inferred;
    ASSERT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(image, &detected, {}), 0);
    ASSERT_EQ(mDetAlign.InferenceThreadUnsafe(image, &inferred, {}), 0);
    if (c.scoreType == 0) merged = detected.size();
    EXPECT_EQ(detected.size(), c.detectionMerged ? merged : all);
    EXPECT_EQ(inferred.size(), c.inferenceMerged ? merged : all);
    for (const FaceResult& f : inferred) {
      // Landmarks are expected for every score type: the type moves or drops the suppression,
      // never the alignment.
      EXPECT_EQ(f.mFaceAlign.mLandmarks.GetPointCount(), 3u);
      // A uniform picture: the filter scores -rho.
      EXPECT_EQ(f.mFaceAlign.mAlignConfidence, -0.5);
    }
  }
  EXPECT_EQ(all, size_t(((320 - 96) / 16 + 1) * ((240 - 96) / 16 + 1)));
  EXPECT_GT(merged, 1u);
  // Of 15 x 10 = 150 windows at most 37 may remain, while the check above demands more than one,
  // so suppression must neither do nothing nor merge distant windows.
  EXPECT_LT(merged * 4, all);
}

TEST_F(DetAlignTest, TheDetectorMergeKeepsEveryCandidateWhateverTheFileSays) {
  size_t counts[2];
  for (int i = 0; i < 2; ++i) {
    Json::Value param = ParamJson(96, 96, 1.5, 4, 2);
    // 0.01 would merge windows that barely touch and 0.9 almost none, so equal counts show that
    // neither value is used. Score type 2 keeps the later suppression out of the count.
    param["detector"]["detector"]["overlap"] = i == 0 ? 0.01 : 0.9;
    ASSERT_EQ(Init(param, ModelJson()), 0);
    // An overlap ratio cannot exceed 1, so a limit of 2.0 is never reached.
    EXPECT_EQ(mParam.mDetector.mScan.mOverlap, 2.0);
    std::vector<FaceResult> faces;
    ASSERT_EQ(mDetAlign.DoDetectionOnlyThreadUnsafe(Uniform(320, 240, 7), &faces, {}), 0);
    counts[i] = faces.size();
  }
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(counts[0], size_t(15 * 10));
}

// Which regressor places the landmarks: LBF for alignment alone when it is
// enabled, HSR otherwise and always for detection with alignment; a
// regressor, or the filter, without a model answers -10007.
TEST_F(DetAlignTest, RegressorChoiceAndMissingModels) {
  const Rect box(100, 60, 200, 200);
  // The eyes come out at x = 160 for HSR and x = 150 for LBF, far enough apart to identify the
  // regressor.
  const double hsrLeftEye = 100 + 0.3 * 200, lbfLeftEye = 100 + 0.25 * 200;
  struct Case {
    const char* what;
    bool lbfParam, hsrParam, lbfModel, hsrModel, filterModel;
    int inferenceCode;
    // An eye position of 0 in a row means that no landmark is checked, as the call is expected to
    // fail.
    double inferenceEye;
    int alignmentCode;
    double alignmentEye;
  };
  const Case cases[] = {
      {"both", true, true, true, true, true, 0, hsrLeftEye, 0, lbfLeftEye},
      {"LBF only", true, false, true, true, true, -10007, 0, 0, lbfLeftEye},
      {"HSR only", false, true, true, true, true, 0, hsrLeftEye, 0, hsrLeftEye},
      {"neither", false, false, true, true, true, -10007, 0, -10007, 0},
      {"no HSR model", false, true, true, false, true, -10007, 0, -10007, 0},
      {"no LBF model", true, true, false, true, true, 0, hsrLeftEye, -10007, 0},
      {"no filter model", true, true, true, true, false, -10007, 0, -10007, 0},
  };
  ImageBaseCImg<unsigned char> image = Uniform(400, 320, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value param = ParamJson(200, 200, 1.5, 1000, 2);
    // The area is exactly one window of 200 x 200, so detection returns a single face whose box
    // equals the one aligned by hand further down.
    param["detector"]["search_area"] = ParseJson(R"({"x": 100, "y": 60, "w": 200, "h": 200})");
    if (!c.lbfParam) param["lbf_regressor"]["is_enable"] = false;
    if (!c.hsrParam) param.removeMember("hsr_regressor");
    Json::Value model = ModelJson();
    if (!c.lbfModel) model["lbf_regressor"]["is_enable"] = false;
    // Dropping the flag is enough to leave HSR out, whereas LBF needs an explicit false.
    if (!c.hsrModel) model["hsr_regressor"].removeMember("is_enable");
    if (!c.filterModel) model.removeMember("landmark_based_face_classifier");
    ASSERT_EQ(Init(param, model), 0);

    std::vector<FaceResult> faces;
    EXPECT_EQ(mDetAlign.InferenceThreadUnsafe(image, &faces, {}), c.inferenceCode);
    // The face is present even where inference fails: detection has already filled the output, and
    // the error comes from the alignment step after it.
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].mFaceDet.mDetRect, box);
    Point2Df eye;
    if (c.inferenceEye != 0) {
      ASSERT_EQ(faces[0].mFaceAlign.mLandmarks.GetPoint("left_eye_center", &eye), 0);
      EXPECT_DOUBLE_EQ(eye.x, c.inferenceEye);
    }

    FaceResult face;
    // Alignment alone takes its box from the face passed in, so the test supplies the fields that
    // detection would have set.
    face.mFaceDet.mEnabled = true;
    face.mFaceDet.mDetRect = box;
    EXPECT_EQ(mDetAlign.DoAlignmentOnlyThreadUnsafe(image, &face, false), c.alignmentCode);
    // A failing filter withholds the flag too, not just a failing regressor: see the row without a
    // filter model.
    EXPECT_EQ(face.mFaceAlign.mEnabled, c.alignmentCode == 0);
    if (c.alignmentEye != 0) {
      ASSERT_EQ(face.mFaceAlign.mLandmarks.GetPoint("left_eye_center", &eye), 0);
      EXPECT_DOUBLE_EQ(eye.x, c.alignmentEye);
      EXPECT_EQ(face.mFaceAlign.mAlignConfidence, -0.5);
    }
  }
}

TEST_F(DetAlignTest, AlignmentWithoutTheFilterOnlyPlacesLandmarks) {
  Json::Value param = ParamJson(200, 200, 1.5, 1000, 2);
  // The filter is switched on by the presence of its section, not by a flag inside it.
  param.removeMember("landmark_based_face_classifier");
  ASSERT_EQ(Init(param, ModelJson()), 0);
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = Rect(10, 10, 100, 100);
  // A value the filter would overwrite with -0.5; finding 3.0 afterwards shows that it did not
  // run.
  face.mFaceAlign.mAlignConfidence = 3.0;
  // A colour image: LBF reduces it to grey itself.
  ASSERT_EQ(mDetAlign.DoAlignmentOnlyThreadUnsafe(Uniform(200, 200, 50, 3), &face, false), 0);
  EXPECT_TRUE(face.mFaceAlign.mEnabled);
  EXPECT_EQ(face.mFaceAlign.mAlignConfidence, 3.0);
  EXPECT_EQ(face.mFaceAlign.mLandmarks.GetPointCount(), 3u);
}

TEST_F(DetAlignTest, ReverseScanIsRefusedWithTheDlFlag) {
  // The file carries a directory of its own to show that the top-level one replaces it when the
  // settings are read.
  ASSERT_EQ(WriteStringToFile(mDir.File("dl.json"), R"({"net": "x", "common_path": "/other"})"), 0);
  Json::Value param = ParamJson(200, 200, 1.5, 1000, 2);
  param["dl_regressor"] = ParseJson(R"({"is_enable": true, "dl_align_config_path": "dl.json"})");
  ASSERT_EQ(Init(param, ModelJson()), 0);
  EXPECT_TRUE(mParam.mDlEnabled);
  EXPECT_EQ(mParam.mDlConfig["common_path"].asString(), mDir.Path());
  EXPECT_EQ(mParam.mDlConfig["net"].asString(), "x");
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = Rect(10, 10, 100, 100);
  EXPECT_EQ(mDetAlign.DoAlignmentOnlyThreadUnsafe(Uniform(200, 200, 50), &face, true), -10001);
  // The refusal comes before any landmark is placed. The same face is then aligned with forward
  // scanning, where the flag does not stand in the way.
  EXPECT_FALSE(face.mFaceAlign.mEnabled);
  EXPECT_EQ(mDetAlign.DoAlignmentOnlyThreadUnsafe(Uniform(200, 200, 50), &face, false), 0);
}

TEST_F(DetAlignTest, EnableFlagsAndTheirDefaults) {
  struct Case {
    const char* lbf;  // the member's text, or null for none
    const char* hsr;
    bool lbfEnabled, hsrEnabled;
  };
  // Shared by both regressors. The strings built from it are named variables because the rows keep
  // bare pointers into them.
  const char* settings = R"("landmarks": [2, 5, 8], "output_stage_debug_image": false,
      "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": [])";
  const std::string plain = std::string("{") + settings + "}";
  const std::string on = std::string(R"({"is_enable": true, )") + settings + "}";
  const std::string off = R"({"is_enable": false})";
  const Case cases[] = {
      {plain.c_str(), plain.c_str(), true, false},
      {on.c_str(), on.c_str(), true, true},
      {off.c_str(), off.c_str(), false, false},
      {nullptr, nullptr, false, false},
  };
  for (const Case& c : cases) {
    Json::Value param = ParamJson(96, 96, 1.5, 4);
    param.removeMember("lbf_regressor");
    param.removeMember("hsr_regressor");
    // Without its section the filter has to stay disabled, which every row checks.
    param.removeMember("landmark_based_face_classifier");
    if (c.lbf) param["lbf_regressor"] = ParseJson(c.lbf);
    if (c.hsr) param["hsr_regressor"] = ParseJson(c.hsr);
    FaceDetectorWithAlignmentParam loaded;
    ASSERT_EQ(loaded.Load(param), 0) << (c.lbf ? c.lbf : "none");
    EXPECT_EQ(loaded.mLbfEnabled, c.lbfEnabled) << (c.lbf ? c.lbf : "none");
    EXPECT_EQ(loaded.mHsrEnabled, c.hsrEnabled) << (c.hsr ? c.hsr : "none");
    EXPECT_FALSE(loaded.mFilterEnabled);
  }

  // The model side: LBF unless disabled, HSR only when enabled.
  Json::Value model = ModelJson();
  model["hsr_regressor"].removeMember("is_enable");
  FaceDetectorWithAlignmentModel loaded;
  ASSERT_EQ(loaded.Load(model), 0);
  EXPECT_TRUE(loaded.mLbfLoaded);
  EXPECT_FALSE(loaded.mHsrLoaded);
  EXPECT_TRUE(loaded.mFilterLoaded);
}

TEST_F(DetAlignTest, ParameterKeysAreReadInOrderAndTheFirstFailureEndsTheLoad) {
  const Json::Value good = ParamJson(96, 96, 1.5, 4);
  struct Case {
    const char* what;
    // Several rows break two keys whose codes differ, so the returned code tells which was read
    // first. The filter without a threshold gives -10302 and the bad "nms" -10309; getting -10302
    // places the filter before "nms".
    std::vector<std::pair<std::string, Json::Value>> changes;  // null: removed
    int code;
  };
  const Case cases[] = {
      {"no detector, bad nms", {{"detector", Json::Value()}, {"nms", Json::Value("x")}}, -10302},
      {"bad detector", {{"detector", ParseJson(R"({"inplane_rotation": {"is_enabled": false}})")}}, -10302},
      {"lbf without settings", {{"lbf_regressor", ParseJson("{}")}, {"nms", Json::Value("x")}}, -10000},
      {"hsr enabled without settings", {{"hsr_regressor", ParseJson(R"({"is_enable": true})")}}, -10000},
      {"filter without threshold, bad nms",
       {{"landmark_based_face_classifier", ParseJson("{}")}, {"nms", ParseJson(R"({"mode": "x"})")}},
       -10302},
      {"text threshold", {{"landmark_based_face_classifier", ParseJson(R"({"threshold": "x"})")}}, -10309},
      {"bad nms", {{"nms", ParseJson(R"({"mode": "x"})")}}, -10309},
      {"nms not an object", {{"nms", Json::Value(3)}}, -10309},
      {"dl file missing", {{"dl_regressor", ParseJson(R"({"dl_align_config_path": "none.json"})")}}, -10012},
      {"text infer_mode", {{"infer_mode", Json::Value("x")}}, -10309},
      {"caffe filter ignored", {{"caffe_filter", ParseJson(R"({"anything": 1})")}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value param = good;
    for (const auto& [key, value] : c.changes) {
      if (value.isNull()) {
        param.removeMember(key);
      } else {
        param[key] = value;
      }
    }
    FaceDetectorWithAlignmentParam loaded;
    EXPECT_EQ(loaded.Load(param), c.code);
    // Holds in every row, including the one that does give a "caffe_filter".
    EXPECT_FALSE(loaded.mSecondFilterEnabled);
  }
  FaceDetectorWithAlignmentParam loaded;
  Json::Value param = good;
  param["infer_mode"] = 2;
  param["max_faces_allowed"] = 4;
  ASSERT_EQ(loaded.Load(param), 0);
  EXPECT_EQ(loaded.mInferMode, 2);
  // "det_scale_offset" is not among the keys given, so the default remains beside the two values
  // that were read.
  EXPECT_EQ(loaded.mDetScaleOffset, 3);
  EXPECT_EQ(loaded.mMaxFacesAllowed, 4);
  EXPECT_EQ(loaded.mFilterThreshold, 0.0);
  EXPECT_EQ(loaded.mNms.mMode, 1);
}

// Every sub-object reads its files below the top-level "common_path", not
// its own; "enable_encrypt" reaches the detector.
TEST_F(DetAlignTest, ModelPathsAndEncryptionComeFromTheTopLevel) {
  Json::Value model = ModelJson();
  model["landmark_based_face_classifier"]["common_path"] = "/elsewhere";
  FaceDetectorWithAlignmentModel loaded;
  ASSERT_EQ(loaded.Load(model), 0);
  // 62 is two patches of 31 features, evidence that the SVM was read although its section pointed
  // to another directory.
  EXPECT_EQ(loaded.mFilter.mSvm.GetDimension(), 62);
  EXPECT_EQ(loaded.mHsr.GetPointCount(), 3);

  model["enable_encrypt"] = true;
  EXPECT_EQ(FaceDetectorWithAlignmentModel().Load(model), -10001);
  // Encryption is switched off again first, so that the next failure can come from the missing
  // detector alone.
  model.removeMember("enable_encrypt");
  model.removeMember("detector");
  EXPECT_EQ(FaceDetectorWithAlignmentModel().Load(model), -10302);
}

// The composite framework asks its subclass for a member object by type name. This one knows a
// single type and answers null for others; the parameter class below must accept the same name, as
// both configurations use it.
class DetAlignCompositeModel : public CompositeModel {
 public:
  Model* CreateModel(const std::string& type) override {
    return type == "face_detector_with_alignment" ? new FaceDetectorWithAlignmentModelAdapter : nullptr;
  }
};
class DetAlignCompositeParam : public CompositeParameter {
 public:
  Parameter* CreateParameter(const std::string& type) override {
    return type == "face_detector_with_alignment" ? new FaceDetectorWithAlignmentParamAdapter : nullptr;
  }
};

TEST_F(DetAlignTest, AdaptersLoadThroughTheCompositeFramework) {
  JsonConfigHelper file;
  file = ModelJson();
  // The adapter turns encryption off whatever the file says.
  file.GetRoot()["enable_encrypt"] = true;
  ASSERT_EQ(file.SaveToFile(mDir.File("detalign_model.json")), 0);
  file = ParamJson(96, 96, 1.5, 4);
  // A wrong directory inside the file is harmless, since the adapter puts the outer "common_path"
  // in its place.
  file.GetRoot()["common_path"] = "/elsewhere";
  ASSERT_EQ(file.SaveToFile(mDir.File("detalign_param.json")), 0);

  DetAlignCompositeModel models;
  // The inner "config" gives a file name and no directory. An adapter refuses a text without
  // "common_path", so the framework has to hand the outer one down.
  ASSERT_EQ(models.Load(test::JsonText(R"({"model_key_set": ["@detalign"], "common_path": "%",
      "@detalign": {"type": "face_detector_with_alignment",
                    "config": {"config_path": "detalign_model.json"}}})", mDir.Path())), 0);
  DetAlignCompositeParam params;
  // The key map links the parameter object "detalign" to the model "@detalign", which is how
  // FindPart can return the two as a pair.
  ASSERT_EQ(params.Load(test::JsonText(R"({"object_key_set": ["detalign"], "common_path": "%",
      "model_key_map": {"detalign": "@detalign"},
      "detalign": {"type": "face_detector_with_alignment",
                   "config": {"config_path": "detalign_param.json"}}})", mDir.Path())), 0);
  FaceDetectorWithAlignmentModelAdapter* model = nullptr;
  FaceDetectorWithAlignmentParamAdapter* param = nullptr;
  ASSERT_EQ(FindPart(models, params, "detalign", &model, &param), 0);
  EXPECT_TRUE(model->mModel.mFilterLoaded);
  EXPECT_EQ(param->mParam.mDetector.mScan.mOverlap, 2.0);

  FaceDetectorWithAlignment detAlign;
  // The adapters belong to the composites declared above, so the model stays alive for as long as
  // the detector uses it.
  ASSERT_EQ(detAlign.Init(param->mParam, &model->mModel), 0);
  std::vector<FaceResult> faces;
  ASSERT_EQ(detAlign.InferenceThreadUnsafe(Uniform(320, 240, 100), &faces, {}), 0);
  EXPECT_FALSE(faces.empty());

  // Either adapter needs both keys of its text and a readable file.
  FaceDetectorWithAlignmentParamAdapter paramAdapter;
  FaceDetectorWithAlignmentModelAdapter modelAdapter;
  // The four failures differ in code: a missing key on either adapter gives -10302, a file that
  // cannot be read -10012, and text that is not JSON -10300.
  EXPECT_EQ(paramAdapter.Load(R"({"config_path": "detalign_param.json"})"), -10302);
  EXPECT_EQ(modelAdapter.Load(test::JsonText(R"({"common_path": "%"})", mDir.Path())), -10302);
  EXPECT_EQ(modelAdapter.Load(test::JsonText(R"({"common_path": "%", "config_path": "none.json"})",
                                             mDir.Path())), -10012);
  EXPECT_EQ(paramAdapter.Load("not json"), -10300);
}

}  // namespace
}  // namespace face
}  // namespace tavri
