/*
 * Tests head-pose estimation from the angle conversion up to the full estimator. The first tests
 * feed matrices and landmark boxes straight to RotationMatrixToEulerAngles and BuildPnpInputs. The
 * MeanFaceTest fixture then loads a real model, projects its named points at a known pose and
 * compares the angles that EstimatePose returns with that pose. PoseFailureTest writes small
 * models of its own to provoke refusals. In the refusal tests the angle vector is preset to 1, 2,
 * 3, which must still be there afterwards.
 */
#include "face/algorithm/face3d/face3d.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/face3d_writer.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::NamedPoint3;
using test::PoseTruth;

// Rotation about z by an angle in degrees, counter-clockwise for axes with y up.
cv::Mat Rz(double degrees) {
  const double a = degrees * kPi / 180.0;
  return (cv::Mat_<double>(3, 3) << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0,
          0, 0, 1);
}

TEST(RotationMatrixToEulerAnglesTest, FoldsAngleXAroundTheFacingPoseAndAngleZIntoHalfTurns) {
  std::vector<double> angles;
  ASSERT_EQ(RotationMatrixToEulerAngles(cv::Mat::eye(3, 3, CV_64F), &angles), 0);
  // The identity reads as 180 about x, and a half turn about x reads as 0. The model has y up and
  // z toward the viewer while the camera has y down and z forward, so a face looking at the camera
  // is itself half a turn about x.
  EXPECT_EQ(angles, (std::vector<double>{180.0, 0.0, 0.0}));

  const cv::Mat rxPi = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, -1, 0, 0, 0, -1);
  ASSERT_EQ(RotationMatrixToEulerAngles(rxPi, &angles), 0);
  EXPECT_EQ(angles[0], 0.0);
  EXPECT_EQ(angles[1], 0.0);
  EXPECT_EQ(angles[2], 0.0);

  struct Case {
    double in, out;
  };
  // Angles beyond a quarter turn move by 180 degrees: 95 becomes 95 - 180 = -85, -170 becomes 10
  // and 180 becomes 0, while 30 lies within the range and stays.
  for (const Case c : {Case{95, -85}, Case{-95, 85}, Case{30, 30}, Case{-170, 10}, Case{180, 0}}) {
    SCOPED_TRACE(c.in);
    ASSERT_EQ(RotationMatrixToEulerAngles(Rz(c.in), &angles), 0);
    EXPECT_NEAR(angles[2], c.out, 1e-9);
  }
  // Exactly a quarter turn stays.
  const cv::Mat quarter = (cv::Mat_<double>(3, 3) << 0, -1, 0, 1, 0, 0, 0, 0, 1);
  // The matrix is written with whole numbers because the cosine of kPi / 2 is not exactly zero in
  // floating point, and this case tests the boundary itself.
  ASSERT_EQ(RotationMatrixToEulerAngles(quarter, &angles), 0);
  EXPECT_EQ(angles[2], 90.0);
  // Single precision is read as well.
  ASSERT_EQ(RotationMatrixToEulerAngles(cv::Mat::eye(3, 3, CV_32F), &angles), 0);
  EXPECT_EQ(angles[0], 180.0);
}

TEST(RotationMatrixToEulerAnglesTest, RefusesAMatrixThatIsNotThreeByThree) {
  std::vector<double> angles = {1, 2, 3};
  EXPECT_EQ(RotationMatrixToEulerAngles(cv::Mat::eye(2, 3, CV_64F), &angles), -10000);
  EXPECT_EQ(RotationMatrixToEulerAngles(cv::Mat::eye(3, 4, CV_64F), &angles), -10000);
  // Three rows and three columns, but three channels per element, so checking the size alone would
  // let it through.
  EXPECT_EQ(RotationMatrixToEulerAngles(cv::Mat(3, 3, CV_64FC3, cv::Scalar::all(0)), &angles),
            -10000);
  EXPECT_EQ(RotationMatrixToEulerAngles(cv::Mat(), &angles), -10000);
  EXPECT_EQ(angles, (std::vector<double>{1, 2, 3}));
}

TEST(BuildPnpInputsTest, ScalesBoxesAboveHalfTheNormalizedFaceAndNotTheFocalLength) {
  struct Case {
    double side;  // box side in pixels (inclusive corners)
    double scale;
  };
  // The box is fitted to half of the 200 px normalized face, that is 100 px, and is not enlarged:
  // 100 / 200 = 0.5, 100 / 400 = 0.25, and 100 / 50 = 2 is capped at 1.
  for (const Case c : {Case{200, 0.5}, Case{50, 1.0}, Case{400, 0.25}}) {
    SCOPED_TRACE(c.side);
    FacialLandmarks set;
    set.SetPoint("a", Point2Df{10, 20});
    // Both corners count as part of the box, hence the -1: for a side of 200 the x values run from
    // 10 to 209.
    set.SetPoint("b", Point2Df{10 + c.side - 1, 20 + c.side - 1});
    PnpInputs in;
    // The names are given in reverse so that the checks below prove the image points follow the
    // requested order, not the order of insertion. Point 0 is therefore "b".
    ASSERT_EQ(BuildPnpInputs(set, {"b", "a"}, 200, 200, 640, 480, &in), 0);
    EXPECT_EQ(in.scale, c.scale);
    ASSERT_EQ(in.imagePoints.size(), 2u);
    EXPECT_EQ(in.imagePoints[0].x, float((10 + c.side - 1) * c.scale));
    EXPECT_EQ(in.imagePoints[1].y, float(20 * c.scale));
    // The focal length is 10000 times the longer image side, 10000 * 640 = 6400000, whatever the
    // scale. The principal point does shrink with the image: at scale 0.5 it lies at x = 640 * 0.5
    // * 0.5 = 160.
    const cv::Mat expected = (cv::Mat_<double>(3, 3) << 6400000, 0, 640 * c.scale * 0.5,  //
                              0, 6400000, 480 * c.scale * 0.5, 0, 0, 1);
    EXPECT_EQ(cv::norm(in.cameraMatrix, expected, cv::NORM_INF), 0.0);
  }
}

TEST(BuildPnpInputsTest, TakesTheSmallerScaleOfWidthAndHeight) {
  FacialLandmarks set;
  set.SetPoint("a", Point2Df{0, 0});
  set.SetPoint("b", Point2Df{99, 399});  // 100 x 400
  PnpInputs in;
  // Width gives 50 / 100 and height 200 / 400, both 0.5. With the normalized sizes swapped below,
  // width gives 200 / 100 = 2 and height 50 / 400 = 0.125, and the smaller one wins.
  ASSERT_EQ(BuildPnpInputs(set, {"a", "b"}, 100, 400, 480, 640, &in), 0);
  EXPECT_EQ(in.scale, 0.5);
  // The image is now taller than wide, yet the focal length is the same, since it follows the
  // longer side.
  EXPECT_EQ(in.cameraMatrix.at<double>(0, 0), 6400000.0);
  ASSERT_EQ(BuildPnpInputs(set, {"a", "b"}, 400, 100, 480, 640, &in), 0);
  EXPECT_EQ(in.scale, 0.125);
  EXPECT_EQ(BuildPnpInputs(set, {"a", "c"}, 400, 100, 480, 640, &in), -3403);
}

// The committed mean-face model, loaded through its adapters.
class MeanFaceTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
  // loaded model. Parameters and model are read from the same text, and the named points are
  // copied into the form the projection helper takes.
  void SetUp() override {
    const std::string text = test::AdapterText(TAVRI_MODELS_DIR "/face3d",
                                               "face_normalizer_config.json");
    ASSERT_EQ(mParam.Load(text), 0);
    ASSERT_EQ(mModel.Load(text), 0);
    ASSERT_EQ(mNormalizer.Init(mParam.mParam, &mModel.mModel), 0);
    for (const auto& entry : mModel.mModel.mMainModel.mNamedPoints) {
      mPoints.push_back({entry.first, entry.second.x, entry.second.y, entry.second.z});
    }
  }
  // Places the face centred on (cx, cy) with its outer eye corners width px apart.
  static PoseTruth At(double ax, double ay, double az, double width, int w, int h, double cx,
                      double cy) {
    // Inverts the pinhole projection. The outer eye corners are 90 mm apart, so they appear f * 90
    // / tz pixels apart, which gives tz = f * 90 / width. For 150 px in a 640 x 480 image, f is
    // 6400000 and tz is 3840000 mm. The offsets tx and ty then move the origin from the image
    // centre to (cx, cy).
    const double f = 10000.0 * std::max(w, h);
    PoseTruth p{ax, ay, az, 0, 0, f * 90.0 / width};
    p.tx = (cx - w * 0.5) * p.tz / f;
    p.ty = (cy - h * 0.5) * p.tz / f;
    return p;
  }

  // Members are destroyed in reverse order, so the model outlives the normalizer that was given
  // its address. Keep mModel declared before mNormalizer.
  Face3DNormalizerParamAdapter mParam;
  Face3DNormalizerModelAdapter mModel;
  Face3DNormalizer mNormalizer;
  std::vector<NamedPoint3> mPoints;
};

TEST_F(MeanFaceTest, ModelHasTheTenAlignerLandmarksFacingTheCamera) {
  const Face3DModel& model = mModel.mModel.mMainModel;
  ASSERT_EQ(model.mPnpPoints.size(), 10u);
  ASSERT_EQ(model.mPnpPointMatrix.total(), 10u);
  EXPECT_EQ(model.mPnpPointMatrix.type(), CV_32FC3);
  // These comparisons fix the model's axes: x grows toward the image's right, y grows upward from
  // chin to eyes, and z grows toward the viewer, with the nose in front of the mouth.
  EXPECT_LT(model.mNamedPoints.at("left_eye_left").x, 0.0);
  EXPECT_GT(model.mNamedPoints.at("right_eye_right").x, 0.0);
  EXPECT_GT(model.mNamedPoints.at("nose_center").z, model.mNamedPoints.at("mouth_left").z);
  EXPECT_GT(model.mNamedPoints.at("left_eye_left").y, model.mNamedPoints.at("chin").y);
}

// Checks the projection helper without the estimator. If both shared a wrong sign, the recovery
// test below would still pass, so the direction of each angle is pinned here against the image.
TEST_F(MeanFaceTest, ProjectorMovesTheNoseAndTurnsTheEyeLineAsThePoseNames) {
  auto project = [&](double ax, double ay, double az) {
    return test::ProjectLandmarks(mPoints, At(ax, ay, az, 200, 640, 480, 320, 240), 640, 480);
  };
  Point2Df front, p;
  project(0, 0, 0).GetPoint("nose_center", &front);
  project(20, 0, 0).GetPoint("nose_center", &p);
  EXPECT_GT(p.y, front.y + 5);  // down in the image
  project(0, 20, 0).GetPoint("nose_center", &p);
  EXPECT_GT(p.x, front.x + 5);  // toward the image's right
  const FacialLandmarks tilted = project(0, 0, 15);
  Point2Df l1, l2, r1, r2;
  tilted.GetPoint("left_eye_left", &l1);
  tilted.GetPoint("right_eye_right", &r2);
  tilted.GetPoint("left_eye_right", &l2);
  tilted.GetPoint("right_eye_left", &r1);
  // Image y grows downward, so a positive angle from atan2 means that the eye on the image's right
  // sits lower.
  const double eyeLine = std::atan2(r2.y - l1.y, r2.x - l1.x) * 180 / kPi;
  EXPECT_NEAR(eyeLine, 15.0, 0.01);  // clockwise on screen, y down
  EXPECT_GT(r1.y, l2.y);
}

TEST_F(MeanFaceTest, RecoversKnownPosesWithinATwentiethOfADegree) {
  struct Case {
    double ax, ay, az;
    double width;  // px between the outer eye corners
    int w, h;
    double cx, cy;
  };
  // The cases turn about one axis at a time, then about all three, with off-centre faces and both
  // image orientations. The columns are the three angles, eye distance, image size and face
  // centre.
  const std::vector<Case> cases = {
      {0, 0, 0, 150, 640, 480, 320, 240},     {20, 0, 0, 150, 640, 480, 300, 220},
      {-20, 0, 0, 150, 640, 480, 340, 260},   {0, 20, 0, 120, 640, 480, 320, 240},
      {0, -20, 0, 120, 640, 480, 320, 240},   {0, 0, 20, 200, 640, 480, 320, 240},
      {0, 0, -20, 200, 640, 480, 320, 240},   {-15, 10, 5, 100, 640, 480, 200, 150},
      {10, -25, -30, 180, 480, 640, 240, 320}, {30, 30, 10, 100, 480, 640, 300, 400},
      {-15, 10, 5, 300, 640, 480, 320, 240},  {5, -10, 15, 250, 480, 640, 240, 300},
  };
  double worst = 0.0;
  bool scaled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ax << ", " << c.ay << ", " << c.az << " at "
                                      << c.width << " px in " << c.w << " x " << c.h);
    const FacialLandmarks face = test::ProjectLandmarks(
        mPoints, At(c.ax, c.ay, c.az, c.width, c.w, c.h, c.cx, c.cy), c.w, c.h);
    std::vector<double> angles;
    ASSERT_EQ(mNormalizer.EstimatePose(face, c.w, c.h, &angles), 0);
    ASSERT_EQ(angles.size(), 3u);
    EXPECT_NEAR(angles[0], c.ax, 0.05);
    EXPECT_NEAR(angles[1], c.ay, 0.05);
    EXPECT_NEAR(angles[2], c.az, 0.05);
    worst = std::max({worst, std::fabs(angles[0] - c.ax), std::fabs(angles[1] - c.ay),
                      std::fabs(angles[2] - c.az)});
    PnpInputs in;
    // Computes the inputs again only to learn the scale. With a 400 px normalized face, a landmark
    // box over 200 px in either direction is scaled down, so the wide faces must reach that
    // branch; otherwise the accuracy check would cover unscaled input alone.
    ASSERT_EQ(BuildPnpInputs(face, mParam.mParam.mPnpLandmarks, 400, 400, c.w, c.h, &in), 0);
    scaled = scaled || in.scale < 1.0;
  }
  EXPECT_TRUE(scaled) << "no case exercises a scale below 1";
  std::cout << "largest pose error: " << worst << " degrees" << std::endl;
}

// A pose model of the mean face's first n pnp landmarks, written to a
// temporary directory.
class PoseFailureTest : public MeanFaceTest {
 protected:
  // Writes a fresh model with the given landmark names, loads it through both adapters and
  // estimates on a 640 x 480 image. A null points argument means the mean face's own points. The
  // loads use EXPECT because GoogleTest's ASSERT macros need a function returning void.
  int Estimate(const std::vector<std::string>& pnp, const FacialLandmarks& face,
               std::vector<double>* angles, const std::vector<NamedPoint3>* points = nullptr) {
    Json::Value changes(Json::objectValue);
    changes["normalized_face_w"] = 400;
    changes["normalized_face_h"] = 400;
    const std::string text =
        test::WritePoseModel(mDir.Path(), points ? *points : mPoints, pnp, changes);
    Face3DNormalizerParamAdapter param;
    Face3DNormalizerModelAdapter model;
    EXPECT_EQ(param.Load(text), 0);
    EXPECT_EQ(model.Load(text), 0);
    Face3DNormalizer normalizer;
    normalizer.Init(param.mParam, &model.mModel);
    return normalizer.EstimatePose(face, 640, 480, angles);
  }
  FacialLandmarks Frontal() {
    return test::ProjectLandmarks(mPoints, At(5, 5, 5, 150, 640, 480, 320, 240), 640, 480);
  }

  test::TempDir mDir;
};

TEST_F(PoseFailureTest, SolverFailuresAreRefusedWithoutTouchingTheAngles) {
  const std::vector<std::string>& all = mParam.mParam.mPnpLandmarks;
  const std::vector<std::string> three(all.begin(), all.begin() + 3);
  const std::vector<std::string> four = {"left_eye_left", "right_eye_right", "nose_center",
                                         "chin"};
  FacialLandmarks same;
  // All landmarks fall on one pixel, so the image holds no information about the pose.
  for (const std::string& name : all) same.SetPoint(name, Point2Df{100, 100});
  FacialLandmarks nan = Frontal();
  nan.SetPoint("chin", Point2Df{std::numeric_limits<double>::quiet_NaN(), 300});
  std::vector<NamedPoint3> zeros = mPoints;
  // Collapses the model to a single point at the origin while the image points remain those of a
  // normal face.
  for (NamedPoint3& p : zeros) p.x = p.y = p.z = 0;

  struct Case {
    const char* what;
    std::vector<std::string> pnp;
    FacialLandmarks face;
    const std::vector<NamedPoint3>* points;
  };
  const std::vector<Case> cases = {
      {"three points", three, Frontal(), nullptr},
      {"four points off a plane", four, Frontal(), nullptr},
      {"identical image points", all, same, nullptr},
      {"a NaN landmark", all, nan, nullptr},
      {"an all-zero model", all, Frontal(), &zeros},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> angles = {1, 2, 3};
    int code = 0;
    // OpenCV reports errors by throwing, so this checks that no exception leaves EstimatePose. The
    // code starts at 0, which makes the next check fail too if one does.
    EXPECT_NO_THROW(code = Estimate(c.pnp, c.face, &angles, c.points));
    EXPECT_EQ(code, -10000);
    EXPECT_EQ(angles, (std::vector<double>{1, 2, 3}));
  }
}

TEST_F(PoseFailureTest, SixPointsAreEnough) {
  // Six points spread in depth must suffice, whereas the four points off a plane in the previous
  // test are refused.
  const std::vector<std::string> six = {"left_eye_left", "right_eye_right", "nose_center",
                                        "mouth_left",    "mouth_right",     "chin"};
  std::vector<double> angles;
  ASSERT_EQ(Estimate(six, Frontal(), &angles), 0);
  EXPECT_NEAR(angles[0], 5, 0.05);
  EXPECT_NEAR(angles[1], 5, 0.05);
  EXPECT_NEAR(angles[2], 5, 0.05);
}

// With the long focal length a face and its mirror image behind the camera
// project alike; the solver may answer either, and both fold to the same
// angles. A frontal face drawn without perspective (as a regressor's mean
// shape places it) gives angles near 0 at every size.
TEST_F(MeanFaceTest, FrontalFacesOfEverySizeGiveAnglesNearZero) {
  int answered = 0;
  // Widths 60 to 359 give the 300 sizes counted at the end. Small steps matter because the
  // solver's choice between the two mirrored answers can change with tiny differences in the
  // input.
  for (int width = 60; width < 360; ++width) {
    SCOPED_TRACE(::testing::Message() << width << " px between the outer eye corners");
    const double px = width / 90.0;  // per millimetre: the outer eye corners are 90 mm apart
    FacialLandmarks face;
    for (const test::NamedPoint3& p : mPoints) {
      // Model y points up and image y down, hence the subtraction. At 180 px the factor is 2, so a
      // point 45 mm from the origin lands 90 px away. The width % 7 term also shifts the face
      // sideways by 0 to 6 px.
      face.SetPoint(p.name, Point2Df{239 + width % 7 + p.x * px, 200 - p.y * px});
    }
    std::vector<double> angles;
    ASSERT_EQ(mNormalizer.EstimatePose(face, 640, 480, &angles), 0);
    ASSERT_EQ(angles.size(), 3u);
    EXPECT_NEAR(angles[0], 0.0, 0.05);
    EXPECT_NEAR(angles[1], 0.0, 0.05);
    EXPECT_NEAR(angles[2], 0.0, 0.05);
    ++answered;
  }
  EXPECT_EQ(answered, 300);
}

TEST_F(MeanFaceTest, RefusesBadCallsWithoutTouchingTheAngles) {
  const FacialLandmarks face =
      test::ProjectLandmarks(mPoints, At(0, 0, 0, 150, 640, 480, 320, 240), 640, 480);
  FacialLandmarks noChin = face;
  noChin.RemovePoint("chin");
  Face3DNormalizerParam fewer = mParam.mParam;
  // One name fewer than the model's ten points, so image and model points could no longer be
  // paired.
  fewer.mPnpLandmarks.pop_back();
  Face3DNormalizer mismatched;
  mismatched.Init(fewer, &mModel.mModel);
  // A default-constructed model that was never loaded: its address is valid but it holds no
  // points. It must give the same code as a null model.
  Face3DNormalizerModel empty;
  Face3DNormalizer unloaded;
  unloaded.Init(mParam.mParam, &empty);
  Face3DNormalizer noModel;
  noModel.Init(mParam.mParam, nullptr);

  struct Case {
    const char* what;
    const Face3DNormalizer* normalizer;
    const FacialLandmarks* face;
    int w, h;
    int code;
  };
  const std::vector<Case> cases = {
      {"missing landmark", &mNormalizer, &noChin, 640, 480, -3403},
      {"zero width", &mNormalizer, &face, 0, 480, -10000},
      {"negative height", &mNormalizer, &face, 640, -1, -10000},
      {"pnp count differs", &mismatched, &face, 640, 480, -10000},
      {"empty model", &unloaded, &face, 640, 480, -10007},
      {"no model", &noModel, &face, 640, 480, -10007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> angles = {1, 2, 3};
    EXPECT_EQ(c.normalizer->EstimatePose(*c.face, c.w, c.h, &angles), c.code);
    EXPECT_EQ(angles, (std::vector<double>{1, 2, 3}));
  }
}

TEST(Face3DNormalizerModelAdapterTest, AnEmptyConfigPathLeavesTheModelEmptyWithAWarning) {
  // Must exist before Load runs in order to capture the warning.
  test::LogCapture log;
  Face3DNormalizerModelAdapter model;
  // An empty config_path counts as success for the model, even with a directory that need not
  // exist.
  ASSERT_EQ(model.Load(R"({"common_path": "/nowhere/", "config_path": ""})"), 0);
  EXPECT_TRUE(log.Contains("Face3DNormalizerModel is empty"));
  EXPECT_TRUE(model.mModel.IsEmpty());
  EXPECT_TRUE(model.mModel.mMainModel.mPnpPointMatrix.empty());
  EXPECT_TRUE(model.mModel.mMapping.empty());
  EXPECT_TRUE(model.mModel.mPersons.empty());
  EXPECT_EQ(model.mModel.mAverageFace.GetPointCount(), 0u);
}

}  // namespace
}  // namespace face
}  // namespace tavri
