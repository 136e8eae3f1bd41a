/*
 * Judges a face as darkly lit by the share of dark pixels in a disc at the middle of its detection
 * box. The parameters come from JSON, pass through Init into the classifier, and are only read by
 * Classify. Classify crops the box, turns the crop grey, counts pixels inside the disc and
 * compares the dark share with a limit. That share is also the confidence, whichever way the
 * decision goes.
 */
#include "face/algorithm/attribute/dark_illumination_classifier.h"

#include <algorithm>
#include <cstdint>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {

int DarkIlluminationClassifierParam::Load(const std::string& config) {
  JsonConfigHelper helper;
  const int code = helper.LoadFromString(config, true);
  if (code != 0) return code;
  return FromJson(helper.GetRoot());
}

int DarkIlluminationClassifierParam::FromJson(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    // Values are gathered in a default-constructed object and copied over at the end. A failure
    // therefore leaves this object unchanged, and an absent key gives the default, not the value
    // of an earlier load.
    DarkIlluminationClassifierParam loaded;
    int code = 0;
    if (helper.HasKey("threshold_dark") && (code = helper.GetDouble("threshold_dark", &loaded.mThresholdDark)) != 0)
      return code;
    if (helper.HasKey("scale_dark") && (code = helper.GetDouble("scale_dark", &loaded.mScaleDark)) != 0)
      return code;
    if (helper.HasKey("radius_uneven") && (code = helper.GetDouble("radius_uneven", &loaded.mRadiusUneven)) != 0)
      return code;
    *this = loaded;
    return int(status::kOk);
  });
}

int DarkIlluminationClassifier::Init(const DarkIlluminationClassifierParam& param) {
  mThresholdDark = param.mThresholdDark;
  mScaleDark = param.mScaleDark;
  mRadiusUneven = param.mRadiusUneven;
  return status::kOk;
}

int DarkIlluminationClassifier::Init(const Json::Value& config) {
  DarkIlluminationClassifierParam param;
  const int code = param.FromJson(config);
  if (code != 0) return code;
  Init(param);
  // Set only by this overload; the one taking a parameter object leaves the name as it was.
  mAttributeName = "dark_illumination";
  return status::kOk;
}

int DarkIlluminationClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
                                         AttributeClassificationResult* result) const {
  if (result == nullptr) return status::kInvalidInput;
  // Done before anything can fail, so the early returns below leave a negative result with
  // confidence 0.
  ResetAttributeResult(mAttributeName, result);
  ImageBaseCImg<unsigned char> box;
  int code = frame.GetCrop(&box, face.mFaceDet.mDetRect);
  if (code != 0) return code;
  if (box.GetData() == nullptr) return status::kOk;  // an empty box: no disc
  if ((code = box.ConvertToGray()) != 0) return code;
  const unsigned width = box.GetWidth();
  const unsigned height = box.GetHeight();
  // A radius of 1 reaches the nearer box edges: a 100 x 80 box with 0.5 gives r = 20 about pixel
  // (50, 40).
  const double r = mRadiusUneven * 0.5 * std::min(width, height);
  const double darkLevel = mThresholdDark * 255;
  const int64_t cx = width / 2;
  const int64_t cy = height / 2;
  const unsigned char* pixels = box.GetData();
  int64_t inside = 0;
  int64_t dark = 0;
  for (unsigned y = 0; y < height; ++y) {
    const int64_t dy = int64_t(y) - cy;
    for (unsigned x = 0; x < width; ++x) {
      // Signed 64-bit, because x - cx is negative left of the centre and would wrap in unsigned
      // arithmetic.
      const int64_t dx = int64_t(x) - cx;
      // Pixels exactly on the circle are left out, so a zero radius excludes even the centre
      // pixel.
      if (!(double(dx * dx + dy * dy) < r * r)) continue;
      ++inside;
      // Strictly below the level: a threshold of 0.2 gives 51, so 50 is dark and 51 is not.
      if (pixels[size_t(y) * width + x] < darkLevel) ++dark;
    }
  }
  // Avoids dividing by zero when the disc holds no pixel; the result stays negative.
  if (inside == 0) return status::kOk;
  const double share = double(dark) / double(inside);
  result->confidence = share;
  // A share equal to the limit is not enough: 25 dark of 100 with a limit of 0.25 stays negative,
  // with confidence 0.25.
  result->isPositive = share > mScaleDark;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
