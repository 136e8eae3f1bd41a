// Dark illumination: the share of dark pixels in a disc centred in the face
// box.
#pragma once

#include <string>

#include <json/value.h>

#include "common/config/parameter.h"
#include "face/algorithm/attribute/attribute_classifier_if.h"

namespace tavri {
namespace face {

class DarkIlluminationClassifierParam : public LeafParameter {
 public:
  // "threshold_dark", "scale_dark", "radius_uneven", each optional;
  // complemented text is accepted. -10309 for a wrong type; unchanged on
  // failure.
  int Load(const std::string& config) override;
  // The same keys from a parsed value.
  int FromJson(const Json::Value& config);

  double mThresholdDark = 0.17;  // dark level, a fraction of 255
  double mScaleDark = 0.6;       // share of dark pixels above which the face is dark
  double mRadiusUneven = 0.8;    // disc radius, a fraction of half the shorter box side
};

class DarkIlluminationClassifier : public AttributeClassifierIf {
 public:
  // Copies the values; the attribute name stays as it is. 0.
  int Init(const DarkIlluminationClassifierParam& param);
  // The values from config; on success the attribute name becomes
  // "dark_illumination".
  int Init(const Json::Value& config) override;
  // Confidence: the share of disc pixels of the face box ("det_rect") whose
  // grey value lies below the dark level; positive when it exceeds
  // "scale_dark". A disc without pixels is negative with confidence 0. The
  // box may reach past the frame: pixels there read 0 and are counted, not
  // cut out, so only the part inside the frame is copied.
  int Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
               AttributeClassificationResult* result) const override;

  const std::string& GetAttributeName() const { return mAttributeName; }

 private:
  std::string mAttributeName;
  double mThresholdDark = 0.17;
  double mScaleDark = 0.6;
  double mRadiusUneven = 0.8;
};

}  // namespace face
}  // namespace tavri
