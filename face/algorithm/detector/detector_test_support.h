// The frontal-face detector set up like OpenCV's detectMultiScale, for the
// agreement test and the benchmark.
#pragma once

#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "face/algorithm/detector/face_detector_2.h"


namespace tavri {
namespace face {

constexpr char kFrontalFaceCascade[] =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// Loads a picture of the repository's test data as a grey image.
int LoadGrayTestImage(const std::string& name, ImageBaseCImg<unsigned char>* gray);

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
