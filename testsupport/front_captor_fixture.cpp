#include "testsupport/front_captor_fixture.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/config/json_config_helper.h"
#include "common/image/lbp_feature_extractor.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "testsupport/detector_test_support.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "testsupport/digit_classifier_trainer.h"
#include "testsupport/json_text.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/svm_model_writer.h"

namespace tavri {
namespace test {
namespace {

constexpr unsigned kMinFace = 96;
// Must equal detect_rect in ParamJson, because the eye corners are fitted to the face box found in
// this crop.
const Rect kDetectRect(380, 10, 260, 290);
// Covers the portrait in NoPortrait and fills the columns uncovered in Shifted.
const unsigned char kCardColour[3] = {226, 230, 236};
// Where the portrait is pasted (the synthetic card's photo crop, scaled).
const Rect kPortraitRect(400, 30, 240, 250);

// Used both for training and in the saved configuration, so the weights match the features
// computed later in length and meaning.
const char kLbpConfig[] = R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_enable_uniform_mode": true,
    "lbp_h_blocks": 2, "lbp_w_blocks": 2, "rect_width": 16, "rect_height": 24})";

// Records a test failure and also returns false, so callers can stop early.
bool Save(const Json::Value& value, const std::string& path) {
  JsonConfigHelper json;
  json = value;
  const int code = json.SaveToFile(path);
  EXPECT_EQ(code, 0) << path;
  return code == 0;
}

// The detector must already be loaded, since its last stage threshold goes into the configuration.
// The four landmark numbers go with the four mean points in WritePortraitModels.
Json::Value DetAlignParamJson(const face::FaceDetector2Model& detector) {
  Json::Value p(Json::objectValue);
  p["detector"] = face::OpenCvLikeDetectorConfig(detector, 1.1, kMinFace);
  p["hsr_regressor"] = ParseJson(R"({"is_enable": true, "landmarks": [1, 3, 4, 6],
      "output_stage_debug_image": false, "output_random_forest_debug_image": false,
      "infer_path": "", "attribute_names": []})");
  p["nms"] = ParseJson(R"({"overlap": 0.2, "mode": 1, "score_type": 0})");
  return p;
}

// The card with a gaussian-blurred rectangle.
ImageBaseCImg<unsigned char> BlurRect(const ImageBaseCImg<unsigned char>& image, const Rect& rect, double sigma) {
  // Works on a copy, leaving the caller's image as it was.
  ImageBaseCImg<unsigned char> out = image;
  const int w = int(image.GetWidth()), h = int(image.GetHeight());
  const size_t plane = size_t(w) * h;
  for (int c = 0; c < 3; ++c) {
    // The matrix wraps the plane's memory without copying, so writing to roi changes out directly.
    // The rectangle must lie inside the image.
    cv::Mat channel(h, w, CV_8UC1, out.GetData() + size_t(c) * plane);
    cv::Mat roi = channel(cv::Rect(rect.x, rect.y, int(rect.width), int(rect.height)));
    cv::Mat blurred;
    // With a zero kernel size OpenCV derives the size from sigma.
    cv::GaussianBlur(roi, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    blurred.copyTo(roi);
  }
  return out;
}

// Clips the rectangle to the image and treats its right and bottom edges as inclusive. A rectangle
// starting at column 630 and reaching past a 640-pixel image fills columns 630 to 639.
void Fill(ImageBaseCImg<unsigned char>* image, const Rect& rect, const unsigned char rgb[3]) {
  const unsigned w = image->GetWidth(), h = image->GetHeight();
  const size_t plane = size_t(w) * h;
  for (int64_t y = std::max<int64_t>(rect.y, 0); y <= std::min<int64_t>(rect.GetBottom(), h - 1); ++y) {
    for (int64_t x = std::max<int64_t>(rect.x, 0); x <= std::min<int64_t>(rect.GetRight(), w - 1); ++x) {
      for (unsigned c = 0; c < 3; ++c) image->GetData()[c * plane + size_t(y) * w + size_t(x)] = rgb[c];
    }
  }
}

}  // namespace

ImageBaseCImg<unsigned char> BlurNumberLine(const SyntheticCardFront& card, const ImageBaseCImg<unsigned char>& image) {
  Rect line;
  for (const Rect& box : card.glyphBoxes) line = line.GetUnion(box);
  // The margin of 12 pixels is clamped to the image, as BlurRect needs. The edges are inclusive,
  // hence the + 1: a line from 200 to 600 becomes 188 to 612, which is 425 columns.
  const int64_t x = std::max<int64_t>(0, line.x - 12), y = std::max<int64_t>(0, line.y - 12);
  const int64_t r = std::min<int64_t>(image.GetWidth() - 1, line.GetRight() + 12);
  const int64_t b = std::min<int64_t>(image.GetHeight() - 1, line.GetBottom() + 12);
  return BlurRect(image, Rect(int(x), int(y), unsigned(r - x + 1), unsigned(b - y + 1)), 1.5);
}

// Members are initialised in the order of their declaration, so mTemp has to be declared before
// mPath.
FrontCaptorFixture::FrontCaptorFixture() : mTemp(std::make_unique<TempDir>()), mPath(mTemp->Path()) {}

// Uses the caller's directory and holds no temporary one.
FrontCaptorFixture::FrontCaptorFixture(std::string dir) : mPath(std::move(dir)) {}

FrontCaptorFixture::~FrontCaptorFixture() = default;

// Stops at the first step that returns false. The card comes first because the portrait step reads
// it, and digits.bin must exist before WriteSharpnessModels opens the reader.
bool FrontCaptorFixture::Write() {
  if (!MakeSyntheticCardFront(SyntheticCardOptions(), &mCard)) return false;
  if (!WritePortraitModels()) return false;
  WriteDigitClassifier(File("digits.bin"));
  if (!WriteSharpnessModels()) return false;
  Json::Value model = ModelJson();
  // The saved files carry no common_path, while InitCaptor passes the model with it because it
  // loads from text. The model keys still contain the directory.
  model.removeMember("common_path");
  Json::Value param = ParamJson();
  param.removeMember("common_path");
  return Save(model, ModelFile()) && Save(param, ParamFile());
}

// Works in two passes: a first landmark model lets the finder load and report its face box, then
// hsr.bin is written again with the eye corners relative to that box.
bool FrontCaptorFixture::WritePortraitModels() {
  Json::Value cascade;
  EXPECT_EQ(face::ConvertTestCascade(mPath, face::kFrontalFaceCascade, &cascade), 0);
  face::FaceDetector2Model detector;
  EXPECT_EQ(detector.Load(cascade), 0);
  Json::Value model(Json::objectValue);
  model["detector"] = cascade;
  model["detector"].removeMember("common_path");
  model["hsr_regressor"] = ParseJson(HsrModelJson("", "hsr.bin"));
  model["hsr_regressor"]["is_enable"] = true;
  if (!Save(model, File("detalign_model.json")) || !Save(DetAlignParamJson(detector), File("detalign_param.json")))
    return false;

  // The box the detector finds in the portrait search area, then the eye
  // corners as fractions of it.
  std::vector<Point2Df> mean(4, Point2Df{0.5, 0.5});
  // All four points start at the middle of the box. Their values do not matter for this run, as
  // only the detection rectangle is read from its result.
  EXPECT_EQ(WriteStringToFile(File("hsr.bin"), WriteHsrModel({mean, {}})), 0);
  face::FaceDetectorWithAlignmentParam param;
  face::FaceDetectorWithAlignmentModel loaded;
  face::FaceDetectorWithAlignment finder;
  EXPECT_EQ(param.LoadFromFile("detalign_param.json", mPath), 0);
  EXPECT_EQ(loaded.LoadFromFile("detalign_model.json", mPath, false), 0);
  EXPECT_EQ(finder.Init(param, &loaded), 0);
  ImageBaseCImg<unsigned char> crop;
  // Searching the crop makes the box coordinates relative to kDetectRect, whose origin is
  // subtracted again below.
  EXPECT_EQ(mCard.image.GetCrop(&crop, kDetectRect), 0);
  std::vector<face::FaceResult> faces;
  EXPECT_EQ(finder.InferenceThreadUnsafe(crop, &faces, {}), 0);
  EXPECT_FALSE(faces.empty()) << "no portrait found on the synthetic card";
  if (faces.empty()) return false;
  const Rect box = faces.front().mFaceDet.mDetRect;
  for (size_t i = 0; i < 4; ++i) {
    // An eye corner at x = 470 with a box at 40 in the crop and 100 wide gives (470 - 380 - 40) /
    // 100 = 0.5.
    mean[i] = {(mCard.eyeCorners[i].x - kDetectRect.x - box.x) / box.width,
               (mCard.eyeCorners[i].y - kDetectRect.y - box.y) / box.height};
  }
  return WriteStringToFile(File("hsr.bin"), WriteHsrModel({mean, {}})) == 0;
}

// Trains one linear machine per digit that separates sharp from blurred crops, using the mean
// features of both kinds, and lists them in fuzzy_config.json.
bool FrontCaptorFixture::WriteSharpnessModels() {
  LbpFeatureExtractor extractor;
  JsonConfigHelper lbp;
  EXPECT_EQ(lbp.LoadFromString(kLbpConfig, false), 0);
  EXPECT_EQ(extractor.Init(lbp), 0);
  IdcardNormalizerModel readerModel;
  IdcardNormalizer reader;
  if (!InitReader(&readerModel, &reader)) return false;

  // Sums of the sharp and blurred features per digit over cards of numbers
  // drawn from a fixed seed and the default card.
  const size_t n = extractor.GetFeatureLength();
  std::vector<std::vector<double>> sharp(10, std::vector<double>(n, 0.0)), blurred = sharp;
  std::vector<int> counts(10, 0);
  // The generator's sequence is fixed by the C++ standard and the digits come from a plain
  // remainder, so each run trains on the same numbers.
  std::mt19937 draw(24u);
  for (int k = 0; k < 6; ++k) {
    SyntheticCardOptions options;
    // The first round keeps the default number; the other five draw 18 digits each.
    if (k > 0) {
      options.number.clear();
      for (int i = 0; i < 18; ++i) options.number.push_back(char('0' + draw() % 10u));
    }
    SyntheticCardFront card;
    if (!MakeSyntheticCardFront(options, &card)) return false;
    const ImageBaseCImg<unsigned char> soft = BlurNumberLine(card, card.image);
    face::module::IdcardOcrResult ocr;
    const int code = reader.Normalize(card.image, card.face, &ocr.number, &ocr, false, false);
    EXPECT_EQ(code, 0) << options.number;
    if (code != 0) return false;
    // The shorter of the two lengths ends the loop, so surplus boxes or characters are ignored.
    for (size_t i = 0; i < ocr.number.charBoxes.size() && i < options.number.size(); ++i) {
      const char c = options.number[i];
      // Only the ten digits get a machine, so an 'X' is passed over.
      if (c < '0' || c > '9') continue;
      Rect box = ocr.number.charBoxes[i];
      // The box found on the sharp card is used for both crops, so the two features differ through
      // the blur and not through the position.
      box.ScaleAroundCenter(1.5);
      ImageBaseCImg<unsigned char> crop;
      std::vector<double> a, b;
      EXPECT_EQ(card.image.GetCrop(&crop, box), 0);
      EXPECT_EQ(extractor.ExtractGeneral(crop, &a), 0);
      EXPECT_EQ(soft.GetCrop(&crop, box), 0);
      EXPECT_EQ(extractor.ExtractGeneral(crop, &b), 0);
      // The sums below index both vectors up to n, so a failed or odd extraction has to stop here.
      if (a.size() != n || b.size() != n) return false;
      const int d = c - '0';
      for (size_t j = 0; j < n; ++j) sharp[d][j] += a[j], blurred[d][j] += b[j];
      ++counts[d];
    }
  }
  EXPECT_EQ(CreateDirectories(File("sharpness"), false), 0);
  Json::Value config = ParseJson(R"({"model_dir": "sharpness/", "min_threshold": 0.0, "avg_threshold": 0.0,
      "attribute_name": "digit_sharpness"})");
  config["lbp_extractor"] = ParseJson(kLbpConfig);
  for (int d = 0; d < 10; ++d) {
    // A digit that was not seen would make the means below divide by zero.
    EXPECT_GT(counts[d], 0) << d;
    if (counts[d] == 0) return false;
    std::vector<double> w(n);
    double rho = 0.0;
    for (size_t j = 0; j < n; ++j) {
      // p is the mean sharp feature and q the mean blurred one. The offset puts the zero score
      // halfway between them: for one value with p = 0.6 and q = 0.2, w is 0.4 and rho 0.16, so p
      // scores 0.08 and q scores -0.08. The configured thresholds of 0 sit on that border.
      const double p = sharp[d][j] / counts[d], q = blurred[d][j] / counts[d];
      w[j] = p - q;
      rho += w[j] * (p + q) / 2.0;
    }
    const std::string name(1, char('0' + d));
    WriteCompressedSvm(File("sharpness/" + name + ".compress"), QuantiseSvm(w, rho, 1, -1));
    // The name listed here is the file name without ".compress".
    config["model_list"].append(name);
  }
  return Save(config, File("fuzzy_config.json"));
}

// The parameters come from the caller, so a test can change ParamJson's result first, while the
// model is always the fixture's own. The first non-zero code is returned.
int FrontCaptorFixture::InitCaptor(face::module::FrontIdcardAutoCaptor* captor, const Json::Value& param) const {
  face::module::FrontIdcardCaptorParam params;
  int code = params.Load(CompactJson(param));
  if (code != 0) return code;
  face::module::FrontIdcardCaptorModel model;
  if ((code = model.Load(CompactJson(ModelJson()))) != 0) return code;
  return captor->Init(&model, &params);
}

// Needs digits.bin in the directory. The checks short-circuit, so Init runs only after both the
// model and the parameters have loaded.
bool FrontCaptorFixture::InitReader(IdcardNormalizerModel* model, IdcardNormalizer* reader) const {
  Json::Value config(Json::objectValue);
  config["common_path"] = mPath + "/";
  config["modelPath"] = "digits.bin";
  IdcardNormalizerParam param;
  const bool ok = model->Load(CompactJson(config)) == 0 && param.Load(R"({"not_use_name_normalizer": true})") == 0 &&
                  reader->Init(param, model) == 0;
  EXPECT_TRUE(ok) << "the number reader of the fixture";
  return ok;
}

Json::Value FrontCaptorFixture::ModelJson() const {
  // Model keys are process-wide: each fixture directory has keys of its own.
  const std::string face = "idcard_face@" + mPath, number = "idcard_number@" + mPath;
  Json::Value m(Json::objectValue);
  m["model_key_set"].append(face);
  m["model_key_set"].append(number);
  m[face] = ParseJson(R"({"type": "face_detector_with_alignment", "config": {"config_path": "detalign_model.json"}})");
  m[number] = ParseJson(R"({"type": "idcard_ocr_normalize", "config": {"modelPath": "digits.bin"}})");
  m["common_path"] = mPath + "/";
  return m;
}

// The object keys name what the captor uses, and model_key_map ties each one to a model key from
// ModelJson. The rectangles are in pixels of the 640 x 404 card.
Json::Value FrontCaptorFixture::ParamJson() const {
  Json::Value p = ParseJson(R"({
      "object_key_set": ["idcard_ocr_face_detector_with_alignment", "idcard_ocr_normalize"],
      "idcard_ocr_face_detector_with_alignment": {"type": "face_detector_with_alignment",
                                                  "config": {"config_path": "detalign_param.json"}},
      "idcard_ocr_normalize": {"type": "idcard_ocr_normalize", "config": {"not_use_name_normalizer": true}},
      "image_test": false, "idcard_width": 640, "idcard_height": 404,
      "id_num_threshold": -1e9,
      "reflect_threshold1": 240.0, "reflect_threshold2": 240.0,
      "reflect_point_num1": 200, "reflect_point_num2": 5, "reflect_rect_size": 10,
      "reflect_gray_min_diff": 10.0,
      "reflect_neimeng_id_num_location": 8, "reflect_id_num_location": 8,
      "reflect_x_ratio": 0.1, "reflect_y_ratio": 0.15,
      "reflect_rect": {"x": 20, "y": 250, "w": 600, "h": 120},
      "start_time": 500,
      "id_num_first_rect": {"x": 200, "y": 295, "w": 50, "h": 75},
      "id_num_last_rect": {"x": 565, "y": 295, "w": 65, "h": 75},
      "id_neimeng_num_first_rect": {"x": 200, "y": 295, "w": 50, "h": 75},
      "id_neimeng_num_last_rect": {"x": 565, "y": 295, "w": 65, "h": 75},
      "detect_rect": {"x": 380, "y": 10, "w": 260, "h": 290},
      "id_num_dis_thres": [300.0, 420.0],
      "still_distance": 5.0, "still_threshold": 300,
      "fuzzy_config": "fuzzy_config.json"})");
  p["model_key_map"]["idcard_ocr_face_detector_with_alignment"] = "idcard_face@" + mPath;
  p["model_key_map"]["idcard_ocr_normalize"] = "idcard_number@" + mPath;
  p["common_path"] = mPath + "/";
  return p;
}

// The patch covers rows 52 to 41 above the top of the first glyph, which leaves the digits
// uncovered. A first glyph at (210, 310) gives a patch at (230, 258), inside reflect_rect. The
// card must have been made, since front() needs at least one glyph box.
Rect FrontCaptorFixture::GlarePatchRect() const {
  const Rect& first = mCard.glyphBoxes.front();
  return Rect(first.x + 20, first.y - 52, 80, 12);
}

ImageBaseCImg<unsigned char> FrontCaptorFixture::GlarePatch() const {
  ImageBaseCImg<unsigned char> image = mCard.image;
  const unsigned char white[3] = {255, 255, 255};
  Fill(&image, GlarePatchRect(), white);
  return image;
}

ImageBaseCImg<unsigned char> FrontCaptorFixture::BrightDots(int count) const {
  ImageBaseCImg<unsigned char> image = mCard.image;
  const unsigned char white[3] = {255, 255, 255};
  const Rect& first = mCard.glyphBoxes.front();
  for (int k = 0; k < count; ++k) {
    // Dots stand six to a row, 24 pixels apart, with rows 20 apart. Dot 7 is at (first.x + 34,
    // first.y - 20); dot 12 would reach the top row of the first glyph, so counts up to 12 stay
    // above the digits.
    Fill(&image, Rect(first.x + 10 + 24 * (k % 6), first.y - 40 + 20 * (k / 6), 1, 1), white);
  }
  return image;
}

// The same blur as in the sharpness training, so the picture resembles the blurred class.
ImageBaseCImg<unsigned char> FrontCaptorFixture::Blurred() const { return BlurNumberLine(mCard, mCard.image); }

// Moves the picture 8 pixels to the right; the last 8 columns are lost.
ImageBaseCImg<unsigned char> FrontCaptorFixture::Shifted() const {
  ImageBaseCImg<unsigned char> image = mCard.image;
  const unsigned w = image.GetWidth(), h = image.GetHeight();
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < h; ++y) {
      unsigned char* row = image.GetData() + size_t(c) * w * h + size_t(y) * w;
      // Source and target overlap with the target further right, so copying has to run from the
      // end; a forward copy could overwrite pixels before they are read.
      std::copy_backward(row, row + w - 8, row + w);
      std::fill(row, row + 8, kCardColour[c]);
    }
  }
  return image;
}

ImageBaseCImg<unsigned char> FrontCaptorFixture::NoPortrait() const {
  ImageBaseCImg<unsigned char> image = mCard.image;
  // The painted area lies within kDetectRect, so the search area remains but the face in it is
  // gone.
  Fill(&image, kPortraitRect, kCardColour);
  return image;
}

}  // namespace test
}  // namespace tavri
