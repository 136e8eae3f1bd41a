// The interface of the facial attribute classifiers: set up from JSON, then
// classify one face of a frame into an AttributeClassificationResult.
#pragma once

#include <string>

#include <json/value.h>

#include "face/common/face_records.h"

namespace tavri {

template <typename T>
class ImageBaseCImg;

namespace face {

class FaceResult;

class AttributeClassifierIf {
 public:
  virtual ~AttributeClassifierIf() = default;
  // 0 or a status code.
  virtual int Init(const Json::Value& config) = 0;
  // Fills the attribute name, the positive flag and the confidence of result
  // (not the optional-field flags). Writes nothing but result, so one
  // classifier may classify on several threads at once. After a failure the
  // result reads negative with confidence 0.
  virtual int Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
                       AttributeClassificationResult* result) const = 0;
};

// Sets result to name, negative, confidence 0.
inline void ResetAttributeResult(const std::string& name, AttributeClassificationResult* result) {
  result->attributeName = name;
  result->isPositive = false;
  result->confidence = 0.0;
}

}  // namespace face
}  // namespace tavri
