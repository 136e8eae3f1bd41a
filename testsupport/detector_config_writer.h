// The frontal-face detector's model and configuration as OpenCV's
// detectMultiScale scans: the OpenCV cascade converted into the plain form.
// No test framework: the model-directory tool links it too.
#pragma once

#include <string>

#include <json/value.h>

#include "face/algorithm/detector/face_detector_2_model.h"

namespace tavri {
namespace face {

constexpr char kFrontalFaceCascade[] =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// Converts the OpenCV cascade into dir/cascade.bin and gives the detector's
// model configuration (dir/cascade.json).
int ConvertTestCascade(const std::string& dir, const std::string& xml, Json::Value* modelConfig);

// The detector configuration ("search_area", "inplane_rotation", "detector")
// that scans like OpenCV's detectMultiScale with the given pyramid factor and
// minimum window size over the cascade of model.
Json::Value OpenCvLikeDetectorConfig(const FaceDetector2Model& model, double scale, unsigned minSize);

}  // namespace face
}  // namespace tavri
