// The frontal-face detector set up like OpenCV's detectMultiScale, for the
// agreement test and the benchmark.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "face/algorithm/detector/face_detector_2.h"
#include "testsupport/detector_config_writer.h"

namespace tavri {
namespace face {

// Loads a picture of the repository's test data as a grey image.
int LoadGrayTestImage(const std::string& name, ImageBaseCImg<unsigned char>* gray);

// The benchmarks' frame: the test photo in grey, resized to 640 x 480 by
// OpenCV's bilinear resize.
int LoadBenchmarkFrame(ImageBaseCImg<unsigned char>* frame);

// The faces OpenCV's cascade classifier finds in gray with the frontal-face
// cascade (at least 3 neighbours), as detectMultiScale scans with the given
// pyramid factor and minimum window size. -10004 when the cascade is missing.
int OpenCvFrontalFaces(const ImageBaseCImg<unsigned char>& gray, double scale, unsigned minSize,
                       std::vector<Rect>* faces);

class DetectorUnderTest {
 public:
  // Converts the OpenCV cascade into dir and sets up the detector with the
  // given pyramid factor and minimum window size.
  int Load(const std::string& dir, const std::string& xml, double scale, unsigned minSize);
  int Detect(const ImageBaseCImg<unsigned char>& gray, std::vector<DetectedRect>* faces);

  FaceDetector2Model mModel;
  FaceDetector2Param mParam;
  FaceDetector2 mDetector;
};

}  // namespace face
}  // namespace tavri
