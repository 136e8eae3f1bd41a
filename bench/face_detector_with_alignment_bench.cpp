// Detection with alignment on the detector benchmark's 640 x 480 frame, one
// thread: our cascade detection, suppression, 68-point HSR alignment and the
// false-alarm filter on every face, beside OpenCV's detectMultiScale with
// dlib's 68-point shape_predictor on every face it finds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "testsupport/detector_test_support.h"
#include "testsupport/landmark_classifier_writer.h"
#include "testsupport/shape_regression_writer.h"

namespace {

using tavri::ImageBaseCImg;
using tavri::Point2Df;

constexpr double kScaleFactor = 1.1;
constexpr unsigned kMinSize = 24;
const char* const kDlibModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Ends the process at once, so callers need no recovery path and may use the checked result
// directly afterwards.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "face_detector_with_alignment_bench: %s\n", what.c_str());
  std::exit(1);
}

const ImageBaseCImg<unsigned char>& Frame() {
  static const ImageBaseCImg<unsigned char> frame = [] {
    ImageBaseCImg<unsigned char> out;
    if (tavri::face::LoadBenchmarkFrame(&out) != 0) Fail("cannot make the frame");
    return out;
  }();
  return frame;
}

// 68 points in face-box units: a jaw arc of 17 and three rows of 17 across
// brows and eyes, nose, and mouth. Ids 2 and 5 (the eye centres) share a row.
std::vector<Point2Df> MeanShape68() {
  std::vector<Point2Df> mean;
  for (int i = 0; i < 17; ++i) {
    // The angle runs from 0 to pi, so the arc goes from (0.04, 0.4) at i = 0 through the chin at
    // (0.5, 0.95) for i = 8 to (0.96, 0.4) at i = 16. y grows downwards.
    const double t = 3.141592653589793 * i / 16;
    mean.push_back({0.5 - 0.46 * std::cos(t), 0.4 + 0.55 * std::sin(t)});
  }
  // Each row has 17 points from x = 0.18 to 0.82 in steps of 0.04. With the jaw that makes 17 + 3
  // * 17 = 68, the count that the loops over ids 1 to 68 index into.
  for (const double y : {0.35, 0.58, 0.78}) {
    for (int i = 0; i < 17; ++i) mean.push_back({0.18 + 0.64 * i / 16, y});
  }
  return mean;
}

// Used both for the calibration run in HsrModelBytes and for the benchmarked detector, so the
// measured shift is obtained under the same settings as the timed work.
Json::Value RegressorParam() {
  Json::Value p(Json::objectValue);
  p["is_enable"] = true;
  for (int id = 1; id <= 68; ++id) p["landmarks"].append(id);
  p["output_stage_debug_image"] = false;
  p["output_random_forest_debug_image"] = false;
  p["infer_path"] = "";
  p["attribute_names"] = Json::Value(Json::arrayValue);
  return p;
}

// HSR: 5 stages of 32 x 32 patches of 8-pixel cells, a third of the weights
// kept, each stage's scale set so that the first stage moves a point by about
// one pixel on the frame's face.
std::string HsrModelBytes(const tavri::Rect& face) {
  // The same recipe is used twice: cut to one stage to measure how far it moves the points, then
  // in full with the corrected scales.
  tavri::test::HsrModelRecipe recipe =
      tavri::test::RandomHsrModel(MeanShape68(), 5, 32, 8, 0.15f, 1.0 / 3, 1.0, 16);
  // A copy, so that dropping the later stages leaves the full recipe intact. With them present the
  // result would mix the shifts of all five stages.
  tavri::test::HsrModelRecipe first = recipe;
  first.stages.resize(1);
  tavri::face::HSRShapeRegressionModel model;
  if (model.LoadBinary(tavri::test::WriteHsrModel(first)) != 0) Fail("HSR model refused");
  tavri::face::HSRShapeRegressionParam param;
  if (param.Load(RegressorParam()) != 0) Fail("HSR settings refused");
  tavri::face::HSRShapeRegression hsr;
  hsr.Init(param, &model);
  tavri::face::DetectedRect detection;
  detection.mDetRect = face;
  tavri::face::FacialLandmarks out;
  if (hsr.Inference(Frame(), detection, &out) != 0) Fail("HSR inference failed");
  double shift = 0;
  const std::vector<Point2Df> mean = MeanShape68();
  // Landmark ids start at 1 while the mean shape is indexed from 0, hence id - 1. The starting
  // point is the mean shape laid into the face box: for a box at x = 100 with width 200, a mean x
  // of 0.5 starts at 200. The largest distance over all points is kept.
  for (int id = 1; id <= 68; ++id) {
    Point2Df p;
    out.GetPoint(id, &p);
    const Point2Df start{face.x + mean[id - 1].x * face.width, face.y + mean[id - 1].y * face.height};
    shift = std::max(shift, p.GetDistance(start));
  }
  // The scale is the inverse of the measured shift, so 4 pixels give 0.25. The floor of 0.001
  // avoids a division by zero when nothing moved and limits the scale to 1000. All stages get the
  // first stage's value.
  for (auto& stage : recipe.stages) stage.scale = 1.0 / std::max(shift, 1e-3);
  return tavri::test::WriteHsrModel(recipe);
}

// The filter: five 32 x 32 patches (eyes, nose, mouth corners) with random
// weights.
Json::Value FilterModel(const std::string& dir) {
  // The mean shape is passed here in units of a hundredth of the face box, so 0.5 becomes 50, and
  // each point carries the landmark name for its id.
  tavri::test::LandmarkClassifierRecipe recipe;
  recipe.rectWidth = recipe.rectHeight = 32;
  recipe.radius = 12;
  const std::vector<Point2Df> mean = MeanShape68();
  for (int id = 1; id <= 68; ++id) {
    recipe.meanShape.push_back(
        {tavri::face::GetFacialLandmarkName(id), 100 * mean[id - 1].x, 100 * mean[id - 1].y});
  }
  recipe.landmarkIds = {2, 5, 8, 10, 11};
  std::mt19937 random(5);
  std::uniform_real_distribution<float> weight(-0.01f, 0.01f);
  // The factor 5 is the number of landmarkIds above and must change with it: the weight vector
  // holds one patch feature after another. PatchFeatureLength reads the recipe, so the patch size
  // has to be set before this.
  recipe.svm.weights.resize(5 * tavri::test::PatchFeatureLength(recipe));
  for (float& w : recipe.svm.weights) w = weight(random);
  return tavri::test::LandmarkClassifierModelJson(recipe, dir);
}

// Builds the complete pipeline in stages, because the HSR model is calibrated on a face that the
// cascade has to find first. detAlign is initialised with a pointer to model, and since members
// are destroyed in reverse order, model outlives it.
struct Ours {
  tavri::face::FaceDetectorWithAlignmentModel model;
  tavri::face::FaceDetectorWithAlignment detAlign;

  Ours() {
    char path[] = "/tmp/tavri-bench-XXXXXX";
    if (!mkdtemp(path)) Fail("no temporary directory");
    const std::string dir = path;
    Json::Value cascade;
    if (tavri::face::ConvertTestCascade(dir, tavri::face::kFrontalFaceCascade, &cascade) != 0)
      Fail("cannot convert the cascade");
    tavri::face::FaceDetector2Model detectorModel;
    if (detectorModel.Load(cascade) != 0) Fail("cascade refused");

    Json::Value param(Json::objectValue);
    // The detector settings are derived from the loaded cascade model, which is why detectorModel
    // is loaded before the parameters are put together.
    param["detector"] = tavri::face::OpenCvLikeDetectorConfig(detectorModel, kScaleFactor, kMinSize);
    param["hsr_regressor"] = RegressorParam();
    param["landmark_based_face_classifier"]["threshold"] = 0.0;
    param["nms"]["overlap"] = 0.2;
    param["nms"]["mode"] = 1;
    tavri::face::FaceDetectorWithAlignmentParam loaded;
    if (loaded.Load(param) != 0) Fail("parameters refused");

    // The face box for the regressor's calibration: our own detection.
    tavri::face::FaceDetectorWithAlignmentModel detectorOnly;
    // Only the cascade is given here, since the HSR model does not exist until a face box is
    // known. The same JSON object is extended below into the full model.
    Json::Value models(Json::objectValue);
    models["common_path"] = dir;
    models["detector"] = cascade;
    if (detectorOnly.Load(models) != 0) Fail("model refused");
    tavri::face::FaceDetectorWithAlignment finder;
    if (finder.Init(loaded, &detectorOnly) != 0) Fail("init failed");
    std::vector<tavri::face::FaceResult> faces;
    // An empty result is fatal too, because faces[0] supplies the box for the calibration.
    if (finder.DoDetectionOnlyThreadUnsafe(Frame(), &faces, {}) != 0 || faces.empty()) Fail("no face");

    // The file name must match the one given to HsrModelJson below, and the file lies in the
    // directory named by common_path.
    if (tavri::WriteStringToFile(dir + "/hsr.bin", HsrModelBytes(faces[0].mFaceDet.mDetRect)) != 0)
      Fail("cannot write the HSR model");
    tavri::JsonConfigHelper hsr;
    if (hsr.LoadFromString(tavri::test::HsrModelJson("", "hsr.bin"), false) != 0) Fail("HSR JSON");
    models["hsr_regressor"] = hsr.GetRoot();
    models["hsr_regressor"]["is_enable"] = true;
    models["landmark_based_face_classifier"] = FilterModel(dir);
    if (model.Load(models) != 0) Fail("model refused");
    if (detAlign.Init(loaded, &model) != 0) Fail("init failed");
    // The directory goes only after the full model has been loaded and initialised, as hsr.bin is
    // written there.
    std::filesystem::remove_all(dir);
  }
};

void BM_Tavri_DetectAlignFilter(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. The
  // static keeps the costly setup to one run, ahead of the timed loop.
  static Ours ours;
  std::vector<tavri::face::FaceResult> faces;
  for (auto _ : state) {
    if (ours.detAlign.InferenceThreadUnsafe(Frame(), &faces, {}) != 0) Fail("inference failed");
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_Tavri_DetectAlignFilter)->Unit(benchmark::kMillisecond);

void BM_OpenCv_DetectMultiScale_Dlib_ShapePredictor(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::CascadeClassifier classifier(tavri::face::kFrontalFaceCascade);
  if (classifier.empty()) Fail("cannot read the OpenCV cascade");
  dlib::shape_predictor predictor;
  // dlib reports a missing or unreadable model by throwing, which is turned here into the same
  // exit as the other failures.
  try {
    dlib::deserialize(kDlibModel) >> predictor;
  } catch (const std::exception& e) {
    Fail(std::string("cannot read ") + kDlibModel + ": " + e.what());
  }
  const ImageBaseCImg<unsigned char>& frame = Frame();
  const cv::Mat mat(int(frame.GetHeight()), int(frame.GetWidth()), CV_8UC1,
                    const_cast<unsigned char*>(frame.GetData()));
  // array2d takes rows before columns. The pixels are copied once outside the loop, so the
  // conversion to dlib's image type is not timed.
  dlib::array2d<unsigned char> image(long(frame.GetHeight()), long(frame.GetWidth()));
  for (unsigned y = 0; y < frame.GetHeight(); ++y)
    for (unsigned x = 0; x < frame.GetWidth(); ++x) image[y][x] = frame.GetPixel(x, y, 0);
  std::vector<cv::Rect> faces;
  for (auto _ : state) {
    classifier.detectMultiScale(mat, faces, kScaleFactor, 3, 0, cv::Size(kMinSize, kMinSize));
    for (const cv::Rect& f : faces) {
      // dlib rectangles include their right and bottom edges, hence the - 1: x = 10 with width 50
      // ends at 59.
      const dlib::full_object_detection shape =
          predictor(image, dlib::rectangle(f.x, f.y, f.x + f.width - 1, f.y + f.height - 1));
      benchmark::DoNotOptimize(shape.part(0));
    }
  }
  state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_OpenCv_DetectMultiScale_Dlib_ShapePredictor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
