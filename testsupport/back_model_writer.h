// Writes the model directory of the back captor: its configuration and model
// files, the card-back machines and the date-digit classifier.
//
// Main machine of orientation a: the window feature of (0, 0, sw - 2b,
// sh - 2b) (transposed for 90 and 270) of the synthetic card drawn at
// sw x sh and turned by a, minus its mean; rho is half its score on that
// feature, so the drawn card scores rho and threshold 0 separates. The
// secondary machine is made the same way from the card drawn at
// 1 / "second_model_scale" of the window, centred in it, on the ground.
// Digits: the digit-classifier trainer on the recogniser's feature, class id
// = digit value. Positions and line lengths come from the default drawing.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace tavri {
namespace test {

struct BackModelOptions {
  // Detector.
  std::vector<int> angles = {0};
  unsigned scanWidth = 160;
  unsigned scanHeight = 104;
  int binSize = 8;
  int scanStep = 8;
  double scaleStep = 1.2;
  int scaleNumLimit = 10;
  int maxScaleImageWidth = 200;  // the captor scans the two levels of a card filling the frame
  double secondModelScale = 2.0;
  double detectionThreshold = 0.0;
  double secondThreshold = 0.0;
  double earlyTermination = 1e9;
  // Aligner and recogniser.
  std::vector<double> klist = {0.3, 0.2, 0.1};
  int recBinSize = 4;
  unsigned rectWidth = 24;
  unsigned rectHeight = 40;
  bool refine = true;
  // Captor.
  int stableFrames = 3;
  double stillDistance = 8.0;
  bool useReflectFilter = true;
  double imageQualify = 0.0;
  double xRange = 12.0;
  double yRange = 12.0;
};

// The captor configuration object for a model directory (common_path = dir + "/").
Json::Value BackCaptorConfig(const std::string& dir, const BackModelOptions& options);
// Writes every file into dir (which must exist); fails the running test on error.
void WriteBackModelDirectory(const std::string& dir, const BackModelOptions& options = {});
// Writes only the captor configuration file, without "common_path": the files
// name each other relative to the directory (the wrapper sets "common_path"
// to the directory it is given), so the directory can move.
void WriteBackCaptorConfig(const std::string& dir, const Json::Value& config);
// The configuration file's text with "common_path" set to dir + "/", as the
// wrapper loads it; empty when the file cannot be read.
std::string BackCaptorConfigText(const std::string& dir);

// File names inside the directory.
constexpr const char* kBackConfigFile = "/back_idcard_auto_captor_config.json";
constexpr const char* kBackModelFile = "/back_idcard_auto_captor_model.json";
constexpr const char* kDateDigitsFile = "date_digits.svm";

}  // namespace test
}  // namespace tavri
