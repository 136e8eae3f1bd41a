/*
 * Rates how dark a face is by the share of pixels below a grey level inside a disc centred on the
 * face box. Parameters are read from JSON as a whole set and copied by Init into members that
 * Classify only reads. Classify crops the visible part of the box, turns it grey and counts the
 * disc row by row from the centre outwards. Init must come first, and of its two forms only the
 * one taking JSON sets the attribute name.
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
    // Values gather in a fresh object that replaces this one only after every key has been read. A
    // bad value therefore leaves the old parameters untouched, and an absent key gives the default
    // rather than the earlier value.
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
  mAttributeName = "dark_illumination";
  return status::kOk;
}

int DarkIlluminationClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
                                         AttributeClassificationResult* result) const {
  if (result == nullptr) return status::kInvalidInput;
  ResetAttributeResult(mAttributeName, result);
  const Rect& rect = face.mFaceDet.mDetRect;
  if (frame.GetData() == nullptr || rect.width == 0 || rect.height == 0) return status::kOk;  // no disc
  const unsigned channels = frame.GetChannels();
  if (channels != 1 && channels != 3) return status::kInvalidValue;

  // The part of the box inside the frame, in frame coordinates [left, right)
  // x [top, bottom); only that part is read (and turned grey). The rest of
  // the box reads 0.
  const int64_t left = std::max<int64_t>(rect.x, 0);
  const int64_t top = std::max<int64_t>(rect.y, 0);
  const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, int64_t(frame.GetWidth()));
  const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, int64_t(frame.GetHeight()));
  ImageBaseCImg<unsigned char> inside;
  // When the box misses the frame, inside stays empty; countRow then finds no overlap and never
  // reads it.
  if (left < right && top < bottom) {
    int code = frame.GetCrop(&inside, int(left), int(top), unsigned(right - left), unsigned(bottom - top));
    if (code != 0) return code;
    if ((code = inside.ConvertToGray()) != 0) return code;
  }

  const unsigned width = rect.width;
  const unsigned height = rect.height;
  // For a box of 100 x 80 and a radius_uneven of 0.5, r is 0.5 * 0.5 * 80 = 20.
  const double r = mRadiusUneven * 0.5 * std::min(width, height);
  const double rr = r * r;
  const double darkLevel = mThresholdDark * 255;
  const bool outsideIsDark = 0 < darkLevel;
  const int64_t cx = width / 2;
  const int64_t cy = height / 2;
  // Offsets from the centre within the box; squares below 2^63.
  const uint64_t reachX = uint64_t(std::max<int64_t>(cx, int64_t(width) - 1 - cx));
  const uint64_t reachY = uint64_t(std::max<int64_t>(cy, int64_t(height) - 1 - cy));
  // The limit is strict: with r = 20 an offset of 19 is inside and 20 is not, and r = 0 gives an
  // empty disc.
  const auto inDisc = [rr](uint64_t dx, uint64_t dy) { return double(dx * dx + dy * dy) < rr; };

  int64_t total = 0;
  int64_t dark = 0;
  // Row y of the box, the disc spanning x in [cx - half, cx + half].
  const auto countRow = [&](int64_t y, uint64_t half) {
    // The row is clipped to the box and half open. With width 5, cx = 2 and half = 10 it runs from
    // 0 to 5, which is 5 pixels.
    const int64_t x0 = cx - int64_t(std::min<uint64_t>(half, uint64_t(cx)));
    const int64_t x1 = cx + int64_t(std::min<uint64_t>(half, uint64_t(int64_t(width) - 1 - cx))) + 1;
    const int64_t count = x1 - x0;
    total += count;
    int64_t read = 0;
    const int64_t frameY = int64_t(rect.y) + y;
    if (frameY >= top && frameY < bottom) {
      const int64_t from = std::max(x0 + rect.x, left);
      const int64_t to = std::min(x1 + rect.x, right);
      if (from < to) {
        const unsigned char* row = inside.GetData() + size_t(frameY - top) * size_t(right - left);
        for (int64_t fx = from; fx < to; ++fx) {
          if (row[fx - left] < darkLevel) ++dark;
        }
        read = to - from;
      }
    }
    // Pixels beyond the frame read 0, which is dark exactly when the level is above 0.
    if (outsideIsDark) dark += count - read;
  };

  if (inDisc(0, 0)) {
    // The widest row by bisection; each row further out is no wider.
    uint64_t half = reachX;
    if (!inDisc(half, 0)) {
      uint64_t low = 0;
      // Throughout, low is inside the disc and half outside, so low ends as the widest offset.
      while (half - low > 1) {
        const uint64_t mid = low + (half - low) / 2;
        (inDisc(mid, 0) ? low : half) = mid;
      }
      half = low;
    }
    // half only shrinks from row to row, so finding all the row widths takes at most about reachX
    // + reachY steps.
    for (uint64_t dy = 0; dy <= reachY; ++dy) {
      while (half > 0 && !inDisc(half, dy)) --half;
      if (!inDisc(half, dy)) break;  // not even the centre column: no row further out
      // An even height has one row more above the centre than below: with 80 rows cy is 40,
      // leaving 39 below and 40 above. Row 0 is counted here only.
      if (dy <= uint64_t(int64_t(height) - 1 - cy)) countRow(cy + int64_t(dy), half);
      if (dy > 0 && dy <= uint64_t(cy)) countRow(cy - int64_t(dy), half);
    }
  }
  // An empty disc keeps the negative result with confidence 0 and avoids dividing by 0.
  if (total == 0) return status::kOk;
  const double share = double(dark) / double(total);
  result->confidence = share;
  result->isPositive = share > mScaleDark;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
