#include "testsupport/back_model_writer.h"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "testsupport/digit_classifier_trainer.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/synthetic_card_back.h"

namespace tavri {
namespace test {
namespace {

// Grey level given to all three channels around the reduced card in a secondary window.
constexpr unsigned char kGround = 96;

// Used for the configuration's lists and for the files themselves, so the two can't drift apart:
// "main" and 90 give main_90.svm.
std::string MachineName(const char* kind, int angle) { return std::string(kind) + "_" + std::to_string(angle) + ".svm"; }

// The machine whose weights are the centred feature and whose rho is half
// the feature's score, both as the file is read back.
CompressedSvm TemplateMachine(const std::vector<double>& feature) {
  // Centring makes a constant feature score about 0. For the feature (1, 3) the mean is 2, the
  // weights are (-1, 1) and the score is 2, so rho becomes 1. The feature must not be empty, as
  // its size is the divisor.
  const double mean = std::accumulate(feature.begin(), feature.end(), 0.0) / double(feature.size());
  std::vector<double> w(feature.size());
  for (size_t k = 0; k < feature.size(); ++k) w[k] = feature[k] - mean;
  CompressedSvm svm = QuantiseSvm(w, 0.0, 1, -1);
  // Quantising shifts the weights a little, so the score is taken with the stored values;
  // otherwise rho would not be exactly half of it.
  const std::vector<double> read = DequantisedWeights(svm);
  double self = 0.0;
  for (size_t k = 0; k < feature.size(); ++k) self += read[k] * feature[k];
  svm.rho = self / 2.0;
  return svm;
}

// The checks are EXPECT because ASSERT can't be used in a function that returns a value; after a
// failure the test goes on with whatever the feature holds.
std::vector<double> WindowFeature(const ImageBaseCImg<unsigned char>& image, int b, unsigned across, unsigned down) {
  HogFeatureExtractor<double> hog;
  std::vector<double> feature;
  EXPECT_EQ(hog.Compute(image, b, b, false, false), 0);
  EXPECT_EQ(hog.GetWindowFeature(Rect(0, 0, across, down), &feature, false), 0);
  return feature;
}

Json::Value Array(const std::vector<std::string>& items) {
  Json::Value a(Json::arrayValue);
  for (const std::string& s : items) a.append(s);
  return a;
}

}  // namespace

// Writes no file. Positions and lengths are measured on the default drawing, whatever the options
// say.
Json::Value BackCaptorConfig(const std::string& dir, const BackModelOptions& o) {
  SyntheticCardBack card;
  MakeSyntheticCardBack(SyntheticCardBackOptions(), &card);
  Json::Value root;
  root["object_key_set"] = Json::Value(Json::arrayValue);
  root["common_path"] = dir + "/";

  Json::Value& detector = root["detector"];
  Json::Value& p = detector["param"];
  p["hog_bin_size"] = o.binSize;
  p["scan_rect_width"] = o.scanWidth;
  p["scan_rect_height"] = o.scanHeight;
  p["max_scale_image_width"] = o.maxScaleImageWidth;
  p["scan_step"] = o.scanStep;
  p["scale_step"] = o.scaleStep;
  p["scale_num_limit"] = o.scaleNumLimit;
  p["second_model_scale"] = o.secondModelScale;
  p["detection_threshold"] = o.detectionThreshold;
  p["second_model_detection_threshold"] = o.secondThreshold;
  p["early_termination_threshold"] = o.earlyTermination;
  std::vector<std::string> mains, secondaries;
  // Set to an array first so that an empty angle list is written as [] and not null. The three
  // lists run in parallel: entry i of each belongs to the same orientation.
  detector["model_angles_clockwise"] = Json::Value(Json::arrayValue);
  for (const int a : o.angles) {
    detector["model_angles_clockwise"].append(a);
    mains.push_back(MachineName("main", a));
    secondaries.push_back(MachineName("secondary", a));
  }
  detector["main_model_paths"] = Array(mains);
  detector["secondary_model_paths"] = Array(secondaries);

  Json::Value& align = root["align"];
  align["param"]["enable_debug"] = false;
  align["param"]["klist"] = Json::Value(Json::arrayValue);
  for (const double k : o.klist) align["param"]["klist"].append(k);

  Json::Value& rec = root["rec"];
  rec["param"]["hog_bin_size"] = o.recBinSize;
  rec["param"]["rect_width"] = o.rectWidth;
  rec["param"]["rect_height"] = o.rectHeight;
  rec["param"]["context_based_date_refine"] = o.refine;
  rec["model_path"] = kDateDigitsFile;

  // A full line spans 18.3 pitches of the image width, the start date 8.
  const double span = card.digitCentres.back().x - card.digitCentres.front().x;
  root["effective_date_thres"] = Json::Value(Json::arrayValue);
  // The bounds are 14.64 and 21.96 pitches as shares of the image width, so a start date alone, at
  // 8 pitches, falls below the lower one.
  root["effective_date_thres"].append(span / kCardBackImageWidth * 0.8);
  root["effective_date_thres"].append(span / kCardBackImageWidth * 1.2);
  root["reflect_threshold1"] = 250.0;
  root["reflect_point_rate1"] = 0.02;
  root["reflect_threshold2"] = 240.0;
  root["reflect_point_rate2"] = 0.01;
  root["reflect_gray_min_diff"] = 10.0;
  root["image_qualify_thre"] = o.imageQualify;
  root["stable_frame_num_thres"] = o.stableFrames;
  root["still_distance"] = o.stillDistance;
  root["effective_date_first_rect_center_x"] = card.digitCentres[0].x;
  root["effective_date_first_rect_center_y"] = card.digitCentres[0].y;
  root["effective_date_x_range"] = o.xRange;
  root["effective_date_y_range"] = o.yRange;
  // Measured from the centre of the first digit to that of the eighth, in pixels and not as a
  // share of the width like the bounds above.
  root["effective_date_length"] = card.digitCentres[7].x - card.digitCentres[0].x;
  root["reflect_rect_size"] = 6;
  root["idcard_width"] = int(kCardBackImageWidth);
  root["idcard_height"] = int(kCardBackImageHeight);
  root["use_reflect_filter"] = o.useReflectFilter;
  root["last_date_number"] = 7;
  return root;
}

void WriteBackCaptorConfig(const std::string& dir, const Json::Value& config) {
  JsonConfigHelper json;
  json.SetRoot(config);
  json.GetRoot().removeMember("common_path");
  ASSERT_EQ(json.SaveToFile(dir + kBackConfigFile), 0);
}

std::string BackCaptorConfigText(const std::string& dir) {
  JsonConfigHelper json;
  if (json.LoadFromFile(dir + kBackConfigFile) != 0) return "";
  json.GetMember("common_path") = dir + "/";
  return json.ToCompactString();
}

void WriteBackModelDirectory(const std::string& dir, const BackModelOptions& o) {
  WriteBackCaptorConfig(dir, BackCaptorConfig(dir, o));
  JsonConfigHelper model;
  model.GetMember("model_key_set") = Json::Value(Json::arrayValue);
  ASSERT_EQ(model.SaveToFile(dir + kBackModelFile), 0);

  const ImageBaseCImg<unsigned char> canvas = DrawCardBackCanvas(SyntheticCardBackOptions());
  const int b = o.binSize;
  for (const int a : o.angles) {
    const bool across = a == 90 || a == 270;
    const unsigned w = across ? o.scanHeight : o.scanWidth, h = across ? o.scanWidth : o.scanHeight;
    const unsigned ww = w - 2 * unsigned(b), wh = h - 2 * unsigned(b);
    const ImageBaseCImg<unsigned char> turned = TurnQuarters(canvas, a / 90);

    ImageBaseCImg<unsigned char> main;
    ASSERT_EQ(turned.GetResized(w, h, &main, 1), 0);
    WriteCompressedSvm(dir + "/" + MachineName("main", a), TemplateMachine(WindowFeature(main, b, ww, wh)));

    ImageBaseCImg<unsigned char> small, secondary(w, h, 3);
    const unsigned sw = unsigned(std::lround(ww / o.secondModelScale)), sh = unsigned(std::lround(wh / o.secondModelScale));
    ASSERT_EQ(turned.GetResized(sw, sh, &small, 1), 0);
    std::fill(secondary.GetData(), secondary.GetData() + size_t(w) * h * 3, kGround);
    ASSERT_EQ(secondary.Paste(small, int(ww / 2 - sw / 2), int(wh / 2 - sh / 2), sw, sh), 0);
    WriteCompressedSvm(dir + "/" + MachineName("secondary", a), TemplateMachine(WindowFeature(secondary, b, ww, wh)));
  }

  DigitTrainerOptions digits;
  digits.characters = "0123456789";
  digits.digitValueIds = true;
  digits.heights = {18, 20, 22};
  digits.patchWidthPerHeight = 1.8 * CardBackLayout::kPitch / CardBackLayout::kDigitHeight;
  digits.patchHeightPerHeight = 1.8;
  digits.glyphWidthPerHeight = 0.55;
  const unsigned rw = o.rectWidth, rh = o.rectHeight;
  const int rb = o.recBinSize;
  digits.feature = [rw, rh, rb](const ImageBaseCImg<unsigned char>& crop, std::vector<double>* feature) {
    ImageBaseCImg<unsigned char> resized;
    int code = crop.GetResized(rw, rh, &resized, 1);
    if (code != 0) return code;
    HogFeatureExtractor<double> hog;
    if ((code = hog.Compute(resized, rb, rb, false, false)) != 0) return code;
    return hog.GetFeatureVector(feature);
  };
  WriteDigitClassifier(dir + "/" + kDateDigitsFile, digits);
}

}  // namespace test
}  // namespace tavri
