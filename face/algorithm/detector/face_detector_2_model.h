// The detector's model: the Haar cascade named by its JSON description.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "face/algorithm/detector/haar_cascade.h"

namespace tavri {
namespace face {

class FaceDetector2Model {
 public:
  // Reads "common_path", "enable_encrypt", "inplane_rotation" and "detector"
  // and loads the cascade file "common_path" + "model".
  int Load(const Json::Value& config);

  const HaarCascadeModel& GetCascade() const { return mCascade; }

  std::vector<HaarCascadeModel> mRotationCascades;  // never loaded
  HaarCascadeModel mCascade;

 private:
  int LoadRotationModels(const Json::Value& config);
  int LoadCascade(const Json::Value& config, const std::string& commonPath);
};

}  // namespace face
}  // namespace tavri
