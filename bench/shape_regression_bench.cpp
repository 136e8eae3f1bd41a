// One face's landmarks, one thread: HSR (with the split of its time into
// features, regression and the rest) and LBF regression with random
// 68-point models, and the LBF regressor with dlib's trained 68-point model
// converted by shape_predictor_to_lbf, against dlib's shape_predictor with
// that model, on the face of astronaut.png that OpenCV's frontal cascade
// finds (scale 1.1, 3 neighbours, minimum 24): (177, 66, 95, 95).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/time_utility.h"
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"
#include "face/algorithm/alignment/tools/dlib_shape_predictor_converter.h"
#include "testsupport/shape_regression_writer.h"

namespace {

using tavri::ImageBaseCImg;
using tavri::Point2Df;
using tavri::Rect;

const Rect kFace(177, 66, 95, 95);
const char* const kDlibModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Exits with status 1 instead of returning, so callers need no error path and no figure comes from
// a half-built setup.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "shape_regression_bench: %s\n", what.c_str());
  std::exit(1);
}

// The picture is read and converted on the first call only. BM_Tavri calls this inside its timed
// loop, but its setup has already made that first call, so decoding is not timed.
const ImageBaseCImg<unsigned char>& Gray() {
  static const ImageBaseCImg<unsigned char> gray = [] {
    ImageBaseCImg<unsigned char> image;
    if (image.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png") != 0) Fail("cannot read astronaut.png");
    if (image.GetChannels() != 1 && image.ConvertToGray() != 0) Fail("grey conversion failed");
    return image;
  }();
  return gray;
}

// A face-like layout of 68 points in box units: a jaw line of 17, then rows
// of brows, eyes, nose and mouth.
std::vector<Point2Df> MeanShape() {
  std::vector<Point2Df> mean;
  for (int i = 0; i < 17; ++i) {
    // i = 0, 8 and 16 give (0.05, 0.35), (0.5, 0.95) and (0.95, 0.35): one end of the jaw, the
    // chin and the other end, with y growing downwards.
    const double t = 3.141592653589793 * i / 16.0;
    mean.push_back({0.5 - 0.45 * std::cos(t), 0.35 + 0.6 * std::sin(t)});
  }
  // These counts add up to 51, which with the 17 jaw points makes the 68 that Points and ParamJson
  // rely on.
  const struct Row {
    int count;
    double y, left, right;
  } rows[] = {{10, 0.22, 0.15, 0.85}, {12, 0.36, 0.2, 0.8}, {9, 0.55, 0.38, 0.62}, {20, 0.75, 0.3, 0.7}};
  for (const Row& r : rows) {
    for (int i = 0; i < r.count; ++i) {
      // Dividing by count - 1 puts points on both ends of the row, so a row needs at least two.
      // The y offset cycles through -0.03, 0 and 0.03, so the points of a row do not lie on one
      // line.
      const double x = r.left + (r.right - r.left) * i / (r.count - 1);
      mean.push_back({x, r.y + 0.03 * ((i % 3) - 1)});
    }
  }
  return mean;
}

tavri::face::DetectedRect Detection() {
  tavri::face::DetectedRect d;
  d.mDetRect = kFace;
  return d;
}

// Ids start at 1, so landmark n lands at index n - 1, the index of the same point in MeanShape;
// LargestShift pairs the two lists that way.
std::vector<Point2Df> Points(const tavri::face::FacialLandmarks& landmarks) {
  std::vector<Point2Df> out;
  for (int id = 1; id <= 68; ++id) {
    Point2Df p;
    landmarks.GetPoint(id, &p);
    out.push_back(p);
  }
  return out;
}

// The largest distance, in pixels, that a point of the aligned shape lies
// from its start (the mean shape over the face box).
double LargestShift(const tavri::face::FacialLandmarks& landmarks) {
  const std::vector<Point2Df> mean = MeanShape();
  const std::vector<Point2Df> points = Points(landmarks);
  double largest = 0.0;
  for (size_t i = 0; i < mean.size(); ++i) {
    // Box units become pixels here: the chin at (0.5, 0.95) starts at (0.5 * 95 + 177, 0.95 * 95 +
    // 66) = (224.5, 156.25).
    const Point2Df start{mean[i].x * kFace.width + kFace.x, mean[i].y * kFace.height + kFace.y};
    largest = std::max(largest, points[i].GetDistance(start));
  }
  return largest;
}

Json::Value ParamJson() {
  Json::Value param(Json::objectValue);
  // The first append turns the null member into an array. The ids must stay the ones Points reads
  // back.
  for (int id = 1; id <= 68; ++id) param["landmarks"].append(id);
  param["output_stage_debug_image"] = false;
  param["output_random_forest_debug_image"] = false;
  param["infer_path"] = "";
  param["attribute_names"] = Json::Value(Json::arrayValue);
  return param;
}

// Runs one untimed alignment on the shared face and returns its largest shift, which the setups
// use to calibrate their models. Model comes last in the template list so that callers name the
// first two types and let it be deduced.
template <typename Regression, typename Param, typename Model>
double AlignOnce(const Model& model, tavri::face::FacialLandmarks* out) {
  Param param;
  if (param.Load(ParamJson()) != 0) Fail("parameters refused");
  Regression regression;
  regression.Init(param, &model);
  if (regression.Inference(Gray(), Detection(), out) != 0) Fail("inference failed");
  return LargestShift(*out);
}

// HSR: 5 stages, 32 x 32 patches of 8-pixel cells, a third of the weights
// kept, the stage scale set so that the first stage moves a point by 1 pixel
// at most.
struct HsrSetup {
  tavri::face::HSRShapeRegressionModel model;
  size_t fileBytes = 0;
  size_t keptWeights = 0;
  size_t weightBytes = 0;  // in memory

  // Builds the model in two passes: a one-stage copy is loaded and run to measure its shift, then
  // the full recipe is rescaled and loaded into the same object. The byte and weight counts are
  // taken from the second pass only.
  HsrSetup() {
    tavri::test::HsrModelRecipe recipe = tavri::test::RandomHsrModel(MeanShape(), 5, 32, 8, 0.15f, 1.0 / 3, 1.0, 2024);
    tavri::test::HsrModelRecipe first = recipe;
    first.stages.resize(1);
    if (model.LoadBinary(tavri::test::WriteHsrModel(first)) != 0) Fail("HSR model refused");
    tavri::face::FacialLandmarks out;
    const double shift = AlignOnce<tavri::face::HSRShapeRegression, tavri::face::HSRShapeRegressionParam>(model, &out);
    // Counts on the shift growing in proportion to the scale: a measured 4 pixels gives a scale of
    // 0.25. Every stage gets the factor measured on the first.
    for (auto& stage : recipe.stages) stage.scale = 1.0 / shift;
    const std::string bytes = tavri::test::WriteHsrModel(recipe);
    fileBytes = bytes.size();
    if (model.LoadBinary(bytes) != 0) Fail("HSR model refused");
    for (const auto& stage : model.GetStages()) {
      keptWeights += stage.mValues.size();
      // Zeros in mDense take up memory but are not kept weights, so they are left out here and
      // counted in weightBytes below.
      for (int8_t q : stage.mDense) keptWeights += q != 0;
      // One byte for each dense weight, zeros included, and five for each entry of mValues.
      weightBytes += stage.mDense.size() + stage.mValues.size() * 5;
    }
  }

  void Report(benchmark::State* state) const {
    state->counters["file_bytes"] = double(fileBytes);
    state->counters["kept_weights"] = double(keptWeights);
    state->counters["weight_bytes"] = double(weightBytes);
  }

  // One inference's time split by the regressor's stage timers: the
  // features (scale factor and HOG patches), the regression (sums and point
  // update) and the rest of the measured time. The timers keep averages
  // over every timed stage so far; the sums of this run are the differences
  // of average x count (one timed stage before the runs: the setup's).
  void ReportSplit(benchmark::State* state, double secondsPerInference) {
    const long stages = long(model.GetStages().size());
    const long count = timedStages + long(state->iterations()) * stages;
    const double features =
        (tavri::AddTimeAndAverage("HoG_preprocess", 0.0) + tavri::AddTimeAndAverage("HoG_calc", 0.0)) * double(count);
    const double regression = tavri::AddTimeAndAverage("Linear_Regression", 0.0) * double(count);
    const double runs = double(state->iterations());
    const double featuresPerRun = (features - featureSum) / runs, regressionPerRun = (regression - regressionSum) / runs;
    timedStages = count;
    featureSum = features;
    regressionSum = regression;
    state->counters["features_us"] = featuresPerRun * 1e6;
    state->counters["regression_us"] = regressionPerRun * 1e6;
    state->counters["rest_us"] = (secondsPerInference - featuresPerRun - regressionPerRun) * 1e6;
  }
  long timedStages = 1;
  double featureSum = 0.0, regressionSum = 0.0;
};

// LBF: 6 stages of 5 trees of 15 nodes per point, the weights scaled so
// that the first stage moves a point by 1 pixel at most.
struct LbfSetup {
  tavri::face::LBFShapeRegressionModel model;
  size_t fileBytes = 0;
  size_t weights = 0;

  // Writes the recipe out as one text and one weight file per stage, all in memory, and loads the
  // model from them. Returns the model's load code.
  int Load(const tavri::test::LbfModelRecipe& recipe) {
    // The constructor loads twice; without this reset the one-stage trial would be added to the
    // reported size.
    fileBytes = 0;
    const std::string text = tavri::test::WriteLbfModelText(recipe);
    fileBytes += text.size();
    std::vector<std::string> files;
    for (const auto& stage : recipe.stages) {
      files.push_back(tavri::test::WriteLbfWeights(stage));
      fileBytes += files.back().size();
    }
    // The callback hands over the weights by stage index, counted from 0 in recipe order. It
    // refers to the local files, so it must not be called after Load returns.
    return model.LoadFromText(text, [&](int s, std::string* out) {
      *out = files[size_t(s)];
      return 0;
    });
  }

  LbfSetup() {
    tavri::test::LbfModelRecipe recipe = tavri::test::RandomLbfModel(MeanShape(), 6, 5, 15, 0.1, 1.0, 2024);
    tavri::test::LbfModelRecipe first = recipe;
    first.stages.resize(1);
    if (Load(first) != 0) Fail("LBF model refused");
    tavri::face::FacialLandmarks out;
    const double shift = AlignOnce<tavri::face::LBFShapeRegression, tavri::face::LBFShapeRegressionParam>(model, &out);
    // Here the weights themselves carry the scale: with a measured shift of 4 pixels, a weight of
    // 0.2 becomes 0.05.
    for (auto& stage : recipe.stages)
      for (double& w : stage.weights) w /= shift;
    if (Load(recipe) != 0) Fail("LBF model refused");
    for (const auto& stage : model.GetStages()) weights += stage.mWeights.size();
  }

  void Report(benchmark::State* state) const {
    state->counters["file_bytes"] = double(fileBytes);
    state->counters["weight_bytes"] = double(weights * sizeof(float));
  }
  void ReportSplit(benchmark::State*, double) {}
};

template <typename Setup, typename Regression, typename Param>
void BM_Tavri(benchmark::State& state) {
  static Setup setup;
  Param param;
  param.Load(ParamJson());
  Regression regression;
  regression.Init(param, &setup.model);
  const tavri::face::DetectedRect detection = Detection();
  tavri::face::FacialLandmarks out;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int code = regression.Inference(Gray(), detection, &out);
    benchmark::DoNotOptimize(code);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  setup.Report(&state);
  if (state.iterations() > 0) setup.ReportSplit(&state, elapsed.count() / double(state.iterations()));
  state.counters["largest_shift_px"] = LargestShift(out);
}
BENCHMARK_TEMPLATE(BM_Tavri, HsrSetup, tavri::face::HSRShapeRegression, tavri::face::HSRShapeRegressionParam)
    ->Name("BM_TavriHsr")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Tavri, LbfSetup, tavri::face::LBFShapeRegression, tavri::face::LBFShapeRegressionParam)
    ->Name("BM_TavriLbf")
    ->Unit(benchmark::kMicrosecond);

// dlib's packaged predictor converted in memory: 15 stages of 500 trees of
// depth 4, 70 points (dlib's 68 and the two eye centres).
struct ConvertedSetup {
  tavri::face::LBFShapeRegressionModel model;
  tavri::face::LBFShapeRegressionParam param;

  ConvertedSetup() {
    tavri::tools::DlibShapePredictor predictor;
    std::string error;
    if (tavri::tools::ReadDlibShapePredictor(kDlibModel, &predictor, &error) != 0) Fail(error);
    const tavri::test::LbfModelRecipe recipe = tavri::tools::ConvertToLbf(predictor);
    const int code = model.LoadFromText(tavri::test::WriteLbfModelText(recipe), [&](int s, std::string* out) {
      *out = tavri::test::WriteLbfWeights(recipe.stages[size_t(s)]);
      return 0;
    });
    if (code != 0) Fail("the converted model does not load");
    Json::Value config = ParamJson();
    config["landmarks"] = Json::Value(Json::arrayValue);
    for (int id : tavri::tools::ConvertedLandmarkIds()) config["landmarks"].append(id);
    if (param.Load(config) != 0) Fail("parameters refused");
  }
};

void BM_TavriLbfConvertedDlib68(benchmark::State& state) {
  static const ConvertedSetup setup;
  tavri::face::LBFShapeRegression regression;
  regression.Init(setup.param, &setup.model);
  const tavri::face::DetectedRect detection = Detection();
  tavri::face::FacialLandmarks out;
  for (auto _ : state) {
    const int code = regression.Inference(Gray(), detection, &out);
    benchmark::DoNotOptimize(code);
  }
  state.counters["weight_bytes"] = double(setup.model.GetStages().size() * setup.model.GetStages()[0].mWeights.size() *
                                          sizeof(float));
}
BENCHMARK(BM_TavriLbfConvertedDlib68)->Unit(benchmark::kMicrosecond);

void BM_DlibShapePredictor(benchmark::State& state) {
  // Read once and kept across calls. dlib reports an unreadable file by throwing, which is turned
  // into the same exit as the other failures.
  static const dlib::shape_predictor predictor = [] {
    dlib::shape_predictor sp;
    try {
      dlib::deserialize(kDlibModel) >> sp;
    } catch (const std::exception& e) {
      Fail(std::string("cannot read ") + kDlibModel + ": " + e.what());
    }
    return sp;
  }();
  const ImageBaseCImg<unsigned char>& gray = Gray();
  // dlib's array2d takes rows before columns, hence height first and image[y][x] below.
  dlib::array2d<unsigned char> image(long(gray.GetHeight()), long(gray.GetWidth()));
  for (unsigned y = 0; y < gray.GetHeight(); ++y)
    for (unsigned x = 0; x < gray.GetWidth(); ++x) image[y][x] = gray.GetPixel(x, y, 0);
  // dlib's rectangle takes left, top, right and bottom, not a width and height.
  const dlib::rectangle face(kFace.x, kFace.y, kFace.GetRight(), kFace.GetBottom());
  for (auto _ : state) {
    dlib::full_object_detection shape = predictor(image, face);
    benchmark::DoNotOptimize(shape.part(0));
  }
}
BENCHMARK(BM_DlibShapePredictor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
