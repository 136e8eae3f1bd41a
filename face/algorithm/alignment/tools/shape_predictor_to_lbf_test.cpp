// The converted dlib predictor against dlib itself, and the converter's
// answers to files it cannot convert.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"
#include "face/algorithm/alignment/tools/dlib_shape_predictor_converter.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "testsupport/detector_test_support.h"
#include "face/algorithm/face3d/face3d.h"
#include "testsupport/face3d_writer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/verifier_config_writer.h"

namespace tavri {
namespace {

// An absolute path outside the source tree, so the machine that runs the tests must have the file
// there. Without it Loaded() records the error text, and the tests that check it stop there.
const char* const kPredictor = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// ---- points and names ----

// dlib's mirror image of each of its 68 points.
int DlibMirror(int i) {
  // Within a range of mirrored points the two indices add up to a constant: 0 and 16 on the first
  // range, 17 and 26 (sum 43) on the next, 31 and 35 (sum 66) below. Points 27 to 30 lie on the
  // middle line and map to themselves. From 36 on there is no single sum, hence the table.
  if (i <= 16) return 16 - i;
  if (i <= 26) return 43 - i;
  if (i <= 30) return i;
  if (i <= 35) return 66 - i;
  static const std::map<int, int> eyesAndMouth = {
      {36, 45}, {37, 44}, {38, 43}, {39, 42}, {40, 47}, {41, 46}, {48, 54}, {49, 53}, {50, 52}, {51, 51},
      {55, 59}, {56, 58}, {57, 57}, {60, 64}, {61, 63}, {62, 62}, {65, 67}, {66, 66}};
  // The table holds each pair once, so both sides are searched: 36 is found as a key and gives 45,
  // while 45 is found as a value and gives 36.
  for (const auto& p : eyesAndMouth) {
    if (p.first == i) return p.second;
    if (p.second == i) return p.first;
  }
  // Reached for an index above 67; the caller asserts that the result is not negative.
  return -1;
}

TEST(ShapePredictorToLbfTest, PointsHaveDistinctNamesThatMirrorAsDlibsPoints) {
  const std::vector<tools::ConvertedPoint>& points = tools::ConvertedPoints();
  ASSERT_EQ(points.size(), 70u);
  std::set<int> ids;
  std::map<std::string, int> dlibOfName;
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_GE(points[i].id, 1);
    EXPECT_LE(points[i].id, 150);
    EXPECT_TRUE(ids.insert(points[i].id).second) << "id " << points[i].id << " twice";
    // The first 68 model points stand at their dlib index and have just that one source point.
    // ConvertedPoints68 relies on this when it looks up point i through ConvertedPoints()[i].id.
    if (i < 68) {
      ASSERT_EQ(points[i].dlibPoints, std::vector<int>{int(i)});
      dlibOfName[face::GetFacialLandmarkName(points[i].id)] = int(i);
    }
  }
  // The names the rest of the system reads, at their dlib points.
  const std::map<std::string, int> known = {
      {"left_eye_left", 36}, {"left_eye_right", 39}, {"right_eye_left", 42}, {"right_eye_right", 45},
      {"nose_center", 30},   {"nose_left", 31},      {"nose_right", 35},     {"mouth_left", 48},
      {"mouth_right", 54},   {"chin", 8},            {"mouth_top_lip_down", 62}, {"mouth_bottom_lip_up", 66}};
  // Looking up a name that is absent inserts it with the value 0. None of the expected indices is
  // 0, so a missing name fails here as surely as a misplaced one.
  for (const auto& k : known) EXPECT_EQ(dlibOfName[k.first], k.second) << k.first;
  EXPECT_EQ(points[68].id, 2);
  EXPECT_EQ(points[68].dlibPoints, (std::vector<int>{36, 37, 38, 39, 40, 41}));
  EXPECT_EQ(points[69].id, 5);
  EXPECT_EQ(points[69].dlibPoints, (std::vector<int>{42, 43, 44, 45, 46, 47}));
  // A horizontal flip renames every point as its mirror point is named;
  // points on the middle line keep names that the flip leaves alone.
  std::map<std::string, std::string> partner;
  // Entered in both directions, so that a name finds its partner whichever side of the pair it
  // stands on.
  for (const auto& pair : face::GetFacialLandmarkFlipPairs()) {
    partner[pair.first] = pair.second;
    partner[pair.second] = pair.first;
  }
  for (const auto& entry : dlibOfName) {
    const int mirror = DlibMirror(entry.second);
    ASSERT_GE(mirror, 0);
    const auto it = partner.find(entry.first);
    // A point that is its own mirror, such as 8 (16 - 8 = 8), must have no flip partner, or a flip
    // would give it the name of a point elsewhere on the face.
    if (mirror == entry.second) {
      EXPECT_EQ(it, partner.end()) << entry.first << " (dlib " << entry.second << ") is flipped";
    } else if (it != partner.end()) {
      EXPECT_EQ(dlibOfName[it->second], mirror) << entry.first << " (dlib " << entry.second << ")";
    }
  }
}

// ---- agreement with dlib on the test photo and transformed copies ----

struct Predictors {
  dlib::shape_predictor dlib;
  face::LBFShapeRegressionModel lbf;
  // Empty when both predictors loaded. Otherwise it holds the reason, and the members above may be
  // empty or half filled, so tests check it before they use them.
  std::string error;
};

// Loads both predictors on the first call and hands the same object to every later one, so the
// large file is parsed once per test process. The object is never deleted and the returned
// reference stays valid to the end. A failure is remembered too: later calls do not try again.
const Predictors& Loaded() {
  static const Predictors* loaded = [] {
    auto* p = new Predictors;
    // dlib reports a missing or damaged file by throwing, while the project's reader and loader
    // return codes. Both end up as text in error.
    try {
      dlib::deserialize(kPredictor) >> p->dlib;
    } catch (const std::exception& e) {
      p->error = e.what();
      return p;
    }
    tools::DlibShapePredictor predictor;
    int code = tools::ReadDlibShapePredictor(kPredictor, &predictor, &p->error);
    if (code != 0) return p;
    const test::LbfModelRecipe recipe = tools::ConvertToLbf(predictor);
    // The loader asks for the weights stage by stage through the callback, which serves them from
    // memory. This model therefore never touches the disk, which makes it the yardstick for the
    // files that the tool writes.
    code = p->lbf.LoadFromText(test::WriteLbfModelText(recipe), [&](int s, std::string* bytes) {
      *bytes = test::WriteLbfWeights(recipe.stages[size_t(s)]);
      return 0;
    });
    if (code != 0) p->error = "the converted model does not load: " + std::to_string(code);
    return p;
  }();
  return *loaded;
}

ImageBaseCImg<unsigned char> FromMat(const cv::Mat& m) {
  ImageBaseCImg<unsigned char> out;
  // A clone has its rows packed without gaps. CreateFromData is given only width, height and
  // channel count, so padding between rows would be taken for pixels.
  const cv::Mat c = m.clone();
  EXPECT_EQ(out.CreateFromData(c.data, unsigned(c.cols), unsigned(c.rows), 1), 0);
  return out;
}

// The test photo in grey under one transform.
struct Transform {
  const char* name;
  bool mirror;
  double scale;      // about the top-left corner
  double dx, dy;     // shift, pixels
  double degrees;    // turn about the image centre
};

// The steps run in a fixed order, mirror, scale, shift, turn, each on the result of the one
// before, so the turn is about the centre of the scaled image. A step at its neutral value is
// skipped, which leaves the pixels of the untransformed case free of interpolation.
ImageBaseCImg<unsigned char> Transformed(const ImageBaseCImg<unsigned char>& gray, const Transform& t) {
  // Only a header over the pixels of gray, not a copy. The const_cast is there because cv::Mat
  // takes a plain pointer; nothing writes through it, as the steps work on the clone made next.
  cv::Mat m(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1, const_cast<unsigned char*>(gray.GetData()));
  cv::Mat out = m.clone();
  if (t.mirror) cv::flip(out, out, 1);
  // The source is cloned because out is also the destination. With an empty size the result's size
  // follows from the factors: a side of 100 pixels becomes 70 at 0.7.
  if (t.scale != 1.0) cv::resize(out.clone(), out, cv::Size(), t.scale, t.scale, cv::INTER_LINEAR);
  if (t.dx != 0.0 || t.dy != 0.0) {
    // The matrix maps source to destination, so dx = -60 and dy = 45 move the picture 60 pixels
    // left and 45 down. The size stays the same: what leaves the frame is lost and the uncovered
    // strip turns black.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, t.dx, 0, 1, t.dy);
    cv::warpAffine(out.clone(), out, shift, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  }
  if (t.degrees != 0.0) {
    // Positive degrees turn the picture counter-clockwise. The corners that the turned picture no
    // longer covers become black as well.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(out.cols / 2.0f, out.rows / 2.0f), t.degrees, 1.0);
    cv::warpAffine(out.clone(), out, turn, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  }
  return FromMat(out);
}

// dlib's 68 points on dlib's own detection of its surest face (it also finds
// the mission patch on the suit), and that box.
bool DlibPoints(const ImageBaseCImg<unsigned char>& gray, std::vector<Point2Df>* points, Rect* box) {
  // One detector serves all calls, and running it changes its internal state, so calls must not
  // overlap.
  static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::array2d<unsigned char> image(long(gray.GetHeight()), long(gray.GetWidth()));
  // dlib's image is addressed by row and then column and is sized as rows by columns, hence height
  // before width above. Copying pixel by pixel leaves the row layout to dlib.
  for (unsigned y = 0; y < gray.GetHeight(); ++y)
    for (unsigned x = 0; x < gray.GetWidth(); ++x) image[y][x] = gray.GetData()[size_t(y) * gray.GetWidth() + x];
  std::vector<dlib::rect_detection> faces;
  detector(image, faces);
  // Returns before either output is written, so points and box keep what they held.
  if (faces.empty()) return false;
  size_t best = 0;
  for (size_t i = 1; i < faces.size(); ++i) {
    // The comparison is strict, so of equally sure detections the first one stays.
    if (faces[i].detection_confidence > faces[best].detection_confidence) best = i;
  }
  const dlib::rectangle& face = faces[best].rect;
  *box = Rect(int(face.left()), int(face.top()), unsigned(face.width()), unsigned(face.height()));
  // The shape is predicted on dlib's own rectangle rather than on the converted Rect, so the
  // reference points owe nothing to the project's types.
  const dlib::full_object_detection shape = Loaded().dlib(image, face);
  points->clear();
  for (unsigned long i = 0; i < shape.num_parts(); ++i)
    points->push_back(Point2Df{double(shape.part(i).x()), double(shape.part(i).y())});
  return true;
}

// The project's detection of the same face: the detection that overlaps
// dlib's box most (the detector also finds smaller false faces on the photo).
bool ProjectBox(const ImageBaseCImg<unsigned char>& gray, face::DetectorUnderTest* detector, const Rect& dlibBox,
                face::DetectedRect* box) {
  std::vector<face::DetectedRect> faces;
  // A detector error and an empty result are treated alike: box is not written and the caller sees
  // only that no face was found.
  if (detector->Detect(gray, &faces) != 0 || faces.empty()) return false;
  size_t best = 0;
  for (size_t i = 1; i < faces.size(); ++i) {
    if (faces[i].mDetRect.GetOverlapRatio(dlibBox) > faces[best].mDetRect.GetOverlapRatio(dlibBox)) best = i;
  }
  *box = faces[best];
  // box is already filled at this point even if the overlap is too small, so it may be used only
  // when the result is true. The limit rejects a best candidate that is really another spot on the
  // photo.
  return box->mDetRect.GetOverlapRatio(dlibBox) >= 0.3;
}

// The regressor's parameters built in memory. The ids stand in model order, the same list that the
// tool's lbf_param.json is held to further down.
Json::Value ParamJson() {
  Json::Value config(Json::objectValue);
  // The first append turns the still null member into an array. The empty attribute_names needs an
  // explicit array value, since a default Json::Value would be null.
  for (int id : tools::ConvertedLandmarkIds()) config["landmarks"].append(id);
  config["output_stage_debug_image"] = false;
  config["output_random_forest_debug_image"] = false;
  config["infer_path"] = "";
  config["attribute_names"] = Json::Value(Json::arrayValue);
  return config;
}

// The converted model's 68 points in a face box.
std::vector<Point2Df> ConvertedPoints68(const ImageBaseCImg<unsigned char>& gray, const face::DetectedRect& box,
                                        const face::LBFShapeRegressionModel& model) {
  face::LBFShapeRegressionParam param;
  // EXPECT rather than ASSERT here and below, because gtest's ASSERT macros return without a value
  // and so do not compile in a function that returns one.
  EXPECT_EQ(param.Load(ParamJson()), 0);
  face::LBFShapeRegression regression;
  regression.Init(param, &model);
  face::FacialLandmarks landmarks;
  EXPECT_EQ(regression.Inference(gray, box, &landmarks), 0);
  std::vector<Point2Df> points;
  // Stops before the two derived eye centres at 68 and 69, which have no dlib point to be compared
  // with.
  for (size_t i = 0; i < 68; ++i) {
    Point2Df p;
    EXPECT_EQ(landmarks.GetPoint(tools::ConvertedPoints()[i].id, &p), 0);
    points.push_back(p);
  }
  return points;
}

// Mean point distance over the distance between the outer eye corners of b.
double NormalisedError(const std::vector<Point2Df>& a, const std::vector<Point2Df>& b) {
  // Dividing by the eye distance makes the figure independent of face size, so one limit fits the
  // copies scaled by 0.7 and by 1.5. A mean distance of 2 pixels with outer corners 50 pixels
  // apart gives 0.04. Both lists need at least 68 points, and b is the reference.
  double sum = 0.0;
  for (size_t i = 0; i < 68; ++i) sum += a[i].GetDistance(b[i]);
  return sum / 68.0 / b[36].GetDistance(b[45]);
}

// On the project's box the error also holds the difference of the two
// detectors' boxes; on dlib's box it is the conversion's alone (with dlib's
// rounding of its output to whole pixels, about 0.006 here).
TEST(ShapePredictorToLbfTest, ConvertedModelOnTheProjectsBoxAgreesWithDlibOnItsOwn) {
  const Predictors& loaded = Loaded();
  ASSERT_TRUE(loaded.error.empty()) << loaded.error;
  test::TempDir dir;
  face::DetectorUnderTest detector;
  ASSERT_EQ(detector.Load(dir.Path(), face::kFrontalFaceCascade, 1.1, 24), 0);
  ImageBaseCImg<unsigned char> gray;
  ASSERT_EQ(face::LoadGrayTestImage("astronaut.png", &gray), 0);
  const Transform cases[] = {
      {"as it is", false, 1.0, 0, 0, 0},       {"mirrored", true, 1.0, 0, 0, 0},
      {"scaled 0.7", false, 0.7, 0, 0, 0},     {"scaled 1.5", false, 1.5, 0, 0, 0},
      {"shifted", false, 1.0, -60, 45, 0},     {"turned 10 degrees", false, 1.0, 0, 0, 10},
      {"turned -10 degrees", false, 1.0, 0, 0, -10}, {"turned 5 degrees", false, 1.0, 0, 0, 5},
  };
  // dlib runs afresh on each transformed copy, so the reference is already in that copy's
  // coordinates and, for the mirrored one, in its own left-right order. No point has to be mapped
  // back or renamed.
  for (const Transform& t : cases) {
    SCOPED_TRACE(t.name);
    const ImageBaseCImg<unsigned char> image = Transformed(gray, t);
    std::vector<Point2Df> reference;
    Rect dlibBox;
    ASSERT_TRUE(DlibPoints(image, &reference, &dlibBox)) << "dlib finds no face";
    face::DetectedRect projectBox, sameBox;
    ASSERT_TRUE(ProjectBox(image, &detector, dlibBox, &projectBox)) << "the project's detector misses dlib's face";
    // Only the rectangle is set; the other fields of the detection keep their defaults.
    sameBox.mDetRect = dlibBox;
    const double error = NormalisedError(ConvertedPoints68(image, projectBox, loaded.lbf), reference);
    const double conversion = NormalisedError(ConvertedPoints68(image, sameBox, loaded.lbf), reference);
    std::printf("%-20s mean distance / outer eye corner distance: %.4f (on dlib's box %.4f)\n", t.name, error,
                conversion);
    // With the outer eye corners 50 pixels apart these limits allow a mean distance of 2.5 pixels
    // on the project's box and 1.5 pixels on dlib's.
    EXPECT_LE(error, 0.05);
    EXPECT_LE(conversion, 0.03);
  }
}


// ---- the tool ----

// Runs the tool; its exit status, and its standard error in *message.
int RunTool(const std::string& dat, const std::string& out, const test::TempDir& dir, std::string* message) {
  const std::string log = dir.File("tool.log");
  // The quotes keep a path with blanks in one argument. Standard output is dropped, and the log is
  // overwritten on each run, so message holds the text of the latest run only.
  const std::string command = std::string("'") + TAVRI_SHAPE_PREDICTOR_TO_LBF + "' '" + dat + "' '" + out +
                              "' > /dev/null 2> '" + log + "'";
  const int status = std::system(command.c_str());
  message->clear();
  ReadFileToString(log, message);
  // std::system returns a wait status, not the exit code itself. A run that did not exit normally
  // gives -1, which matches neither the 0 nor the 1 that callers expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShapePredictorToLbfTest, FilesThatAreNoCompletePredictorGiveTheFileTheReasonAndTheCode) {
  test::TempDir dir;
  std::string full;
  ASSERT_EQ(ReadFileToString(kPredictor, &full), 0);
  // The cuts below take the first 1000000 bytes and drop the last 100, so the file must be far
  // longer than either for them to fall where the case names say.
  ASSERT_GT(full.size(), 2000000u);
  std::string png;
  ASSERT_EQ(ReadFileToString(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png", &png), 0);
  // dlib's integer form: a control byte with the byte count, then the bytes.
  const std::string version2("\x01\x02", 2);
  const struct {
    const char* name;
    std::string path;
    int code;
    const char* reason;
  } cases[] = {
      {"a PNG picture", dir.Write("picture.dat", png), -10000, "not a shape predictor"},
      {"an empty file", dir.Write("empty.dat", ""), -10000, "not a shape predictor"},
      {"another format version", dir.Write("version2.dat", version2 + full.substr(2, 1000)), -10000,
       "starts with 2 where a dlib shape predictor starts with its format version 1"},
      {"cut inside the trees", dir.Write("cut_trees.dat", full.substr(0, 1000000)), -10000,
       "ends early in stage 0, tree "},
      {"cut inside the feature offsets", dir.Write("cut_offsets.dat", full.substr(0, full.size() - 100)), -10000,
       "ends early in the feature offsets"},
      {"a missing file", dir.File("missing.dat"), -10012, "cannot read the file (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools::DlibShapePredictor predictor;
    std::string error;
    // Each file goes through the reader directly and then through the tool. The tool's message
    // must contain the very text the reader gave, together with its code.
    EXPECT_EQ(tools::ReadDlibShapePredictor(c.path, &predictor, &error), c.code);
    EXPECT_NE(error.find(c.path + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    std::string message;
    EXPECT_EQ(RunTool(c.path, dir.File("out"), dir, &message), 1);
    EXPECT_NE(message.find("conversion failed: " + error + " (code " + std::to_string(c.code) + ")"),
              std::string::npos)
        << message;
    // The input has to be read in full before the output folder is created. All cases share this
    // path, so a folder left by one would fail the later ones too.
    EXPECT_FALSE(FileExists(dir.File("out"))) << "an output folder for a file that was refused";
  }
  std::string message;
  // Run without arguments, the tool must answer with its usage status. The exit code sits in the
  // second byte of the wait status: 512 >> 8 is 2.
  EXPECT_EQ(std::system(("'" + std::string(TAVRI_SHAPE_PREDICTOR_TO_LBF) + "' 2> /dev/null").c_str()) >> 8, 2);
}

// The tool's files: the model loads through its configuration with the
// common path its user sets, and places the points as the model converted in
// memory does.
TEST(ShapePredictorToLbfTest, ToolWritesAModelAndParametersThatTheRegressorLoads) {
  const Predictors& loaded = Loaded();
  ASSERT_TRUE(loaded.error.empty()) << loaded.error;
  test::TempDir dir;
  // Two levels deep, so the tool must also make the parent folder when it is missing.
  const std::string out = dir.File("models/shape68");
  std::string message;
  ASSERT_EQ(RunTool(kPredictor, out, dir, &message), 0) << message;
  JsonConfigHelper modelFile, paramFile;
  ASSERT_EQ(modelFile.LoadFromFile(out + "/lbf_model.json"), 0);
  ASSERT_EQ(paramFile.LoadFromFile(out + "/lbf_param.json"), 0);
  Json::Value modelConfig = modelFile.GetRoot();
  EXPECT_EQ(modelConfig["model"].asString(), tools::kLbfModelName);
  modelConfig["common_path"] = out;
  face::LBFShapeRegressionModel model;
  ASSERT_EQ(model.Load(modelConfig), 0);
  EXPECT_EQ(model.GetPointCount(), 70);
  face::LBFShapeRegressionParam param;
  ASSERT_EQ(param.Load(paramFile.GetRoot()), 0);
  std::vector<int> ids;
  param.mLandmarks.GetLandmarkIds(&ids);
  EXPECT_EQ(ids, tools::ConvertedLandmarkIds());
  EXPECT_TRUE(FileExists(out + "/shape68_lbf.NOTICE.txt"));

  ImageBaseCImg<unsigned char> gray;
  ASSERT_EQ(face::LoadGrayTestImage("astronaut.png", &gray), 0);
  face::DetectedRect box;
  // A fixed box will do, since this test compares two copies of one model and not the quality of
  // the fit. Both regressors also get the same parameters, which leaves the model's origin as the
  // only difference.
  box.mDetRect = Rect(179, 71, 90, 89);
  face::LBFShapeRegression fromFiles, inMemory;
  fromFiles.Init(param, &model);
  inMemory.Init(param, &loaded.lbf);
  face::FacialLandmarks a, b;
  ASSERT_EQ(fromFiles.Inference(gray, box, &a), 0);
  ASSERT_EQ(inMemory.Inference(gray, box, &b), 0);
  for (int id : ids) {
    Point2Df p, q;
    ASSERT_EQ(a.GetPoint(id, &p), 0);
    ASSERT_EQ(b.GetPoint(id, &q), 0);
    // Exact equality on purpose: the files must carry the model without loss, and a weight rounded
    // on its way through them could show up here.
    EXPECT_EQ(p.x, q.x) << id;
    EXPECT_EQ(p.y, q.y) << id;
  }
  // The eye centres are the means of their eyes' six points.
  for (const tools::ConvertedPoint& derived : {tools::ConvertedPoints()[68], tools::ConvertedPoints()[69]}) {
    Point2Df centre, sum{0.0, 0.0};
    ASSERT_EQ(a.GetPoint(derived.id, &centre), 0);
    for (int i : derived.dlibPoints) {
      Point2Df p;
      ASSERT_EQ(a.GetPoint(tools::ConvertedPoints()[size_t(i)].id, &p), 0);
      sum = Point2Df{sum.x + p.x / 6.0, sum.y + p.y / 6.0};
    }
    // The centre is an output point of the model itself, with its own place among the 70, so it
    // matches the mean of the six points only up to rounding.
    EXPECT_NEAR(centre.x, sum.x, 1e-3);
    EXPECT_NEAR(centre.y, sum.y, 1e-3);
  }
}


// The pose model of the liveness job (models/face3d) on the converted
// landmarks: the photo's head is upright and turned a little, its mirror
// image turned as much the other way.
TEST(ShapePredictorToLbfTest, PoseFromTheConvertedLandmarksMirrorsWithThePhoto) {
  const Predictors& loaded = Loaded();
  ASSERT_TRUE(loaded.error.empty()) << loaded.error;
  const std::string text = test::AdapterText(TAVRI_MODELS_DIR "/face3d", "face_normalizer_config.json");
  face::Face3DNormalizerParamAdapter param;
  face::Face3DNormalizerModelAdapter model;
  ASSERT_EQ(param.Load(text), 0);
  ASSERT_EQ(model.Load(text), 0);
  face::Face3DNormalizer normalizer;
  ASSERT_EQ(normalizer.Init(param.mParam, &model.mModel), 0);
  test::TempDir dir;
  face::DetectorUnderTest detector;
  ASSERT_EQ(detector.Load(dir.Path(), face::kFrontalFaceCascade, 1.1, 24), 0);
  ImageBaseCImg<unsigned char> gray;
  ASSERT_EQ(face::LoadGrayTestImage("astronaut.png", &gray), 0);
  // Index 0 holds the photo's angles and index 1 those of its mirror image.
  std::vector<double> angles[2];
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    const ImageBaseCImg<unsigned char> image = Transformed(gray, {"", mirrored == 1, 1.0, 0, 0, 0});
    std::vector<Point2Df> reference;
    Rect dlibBox;
    ASSERT_TRUE(DlibPoints(image, &reference, &dlibBox));
    face::DetectedRect box;
    // Detection runs anew on the mirrored image, so the box need not be the exact mirror of the
    // first one. The tolerances at the end have to absorb that difference as well.
    ASSERT_TRUE(ProjectBox(image, &detector, dlibBox, &box));
    face::LBFShapeRegressionParam lbfParam;
    ASSERT_EQ(lbfParam.Load(ParamJson()), 0);
    face::LBFShapeRegression regression;
    regression.Init(lbfParam, &loaded.lbf);
    face::FacialLandmarks landmarks;
    ASSERT_EQ(regression.Inference(image, box, &landmarks), 0);
    ASSERT_EQ(normalizer.EstimatePose(landmarks, int(image.GetWidth()), int(image.GetHeight()), &angles[mirrored]), 0);
    std::printf("%s: angle_x %.2f, angle_y %.2f, angle_z %.2f\n", mirrored ? "mirrored" : "as it is",
                angles[mirrored][0], angles[mirrored][1], angles[mirrored][2]);
  }
  for (const std::vector<double>& a : angles) {
    EXPECT_LT(std::fabs(a[0]), 20.0);  // nodding
    EXPECT_LT(std::fabs(a[1]), 20.0);  // turning
    EXPECT_LT(std::fabs(a[2]), 10.0);  // in the image plane
  }
  // Without this an estimator that answered 0 for everything would pass the mirror checks below,
  // because 0 equals -0.
  EXPECT_GT(std::fabs(angles[0][1]), 1.0) << "a real head is not turned by exactly 0";
  // Mirroring leaves nodding as it is and reverses the sign of the other two angles. A turn of 8
  // against -7 differs by 1 and passes, while 8 against 8 differs by 16 and fails.
  EXPECT_NEAR(angles[0][0], angles[1][0], 2.5);
  EXPECT_NEAR(angles[0][1], -angles[1][1], 2.5);
  EXPECT_NEAR(angles[0][2], -angles[1][2], 2.5);
}


// The liveness main job's model directory with the converted aligner:
// detection with alignment loads it from the directory and puts the eye
// centres at the means of dlib's eye points.
TEST(ShapePredictorToLbfTest, MainJobModelDirectoryAlignsWithTheConvertedModel) {
  test::TempDir dir;
  std::string message;
  // The tool writes straight into the model directory, next to the configuration files added
  // afterwards, so that one common_path serves both.
  ASSERT_EQ(RunTool(kPredictor, dir.Path(), dir, &message), 0) << message;
  ASSERT_EQ(test::WriteActionConfigFiles(dir.Path(), face::kFrontalFaceCascade, TAVRI_MODELS_DIR "/face3d",
                                         test::DefaultVerifierKeys(), "", true),
            0);
  // The opening part of a JSON text that each Load call below completes with its file name and the
  // closing brace, as in {"common_path": "<dir>/", "config_path": "detalign_model.json"}.
  const std::string adapter = R"({"common_path": ")" + dir.Path() + R"(/", "config_path": ")";
  face::FaceDetectorWithAlignmentModelAdapter model;
  face::FaceDetectorWithAlignmentParamAdapter param;
  ASSERT_EQ(model.Load(adapter + R"(detalign_model.json"})"), 0);
  ASSERT_EQ(param.Load(adapter + R"(detalign_param.json"})"), 0);
  face::FaceDetectorWithAlignment detalign;
  ASSERT_EQ(detalign.Init(param.mParam, &model.mModel), 0);
  ImageBaseCImg<unsigned char> gray;
  ASSERT_EQ(face::LoadGrayTestImage("astronaut.png", &gray), 0);
  std::vector<Point2Df> reference;
  Rect dlibBox;
  ASSERT_TRUE(DlibPoints(gray, &reference, &dlibBox));
  std::vector<face::FaceResult> faces;
  ASSERT_EQ(detalign.DoDetectionOnlyThreadUnsafe(gray, &faces, face::FaceDetectorWithAlignmentInferOption()), 0);
  const face::FaceResult* face = nullptr;
  for (const face::FaceResult& f : faces) {
    // If several detections pass the limit, the last one is taken.
    if (f.mFaceDet.mDetRect.GetOverlapRatio(dlibBox) >= 0.3) face = &f;
  }
  ASSERT_NE(face, nullptr) << "no detection at dlib's face";
  // Alignment writes its landmarks into the result it is given, so it works on a copy of the
  // detection, which the const pointer would not let it change.
  face::FaceResult aligned = *face;
  ASSERT_EQ(detalign.DoAlignmentOnlyThreadUnsafe(gray, &aligned, false), 0);
  const double eyes = reference[36].GetDistance(reference[45]);
  const struct {
    const char* name;
    int first;
  } centres[] = {{"left_eye_center", 36}, {"right_eye_center", 42}};
  for (const auto& c : centres) {
    Point2Df mean{0.0, 0.0}, found;
    // Each eye is six consecutive dlib points, 36 to 41 and 42 to 47, so the first index is enough
    // to find the other five.
    for (int i = c.first; i < c.first + 6; ++i) mean = Point2Df{mean.x + reference[i].x / 6, mean.y + reference[i].y / 6};
    ASSERT_EQ(aligned.mFaceAlign.mLandmarks.GetPoint(c.name, &found), 0) << c.name;
    EXPECT_LT(found.GetDistance(mean), 0.02 * eyes) << c.name;  // the mean-face placer misses by 0.05
  }
}

}  // namespace
}  // namespace tavri
