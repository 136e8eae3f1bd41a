// Rect::FromJson in its three forms over a JSON text {"a": rect, "b": rect,
// "scale": number, "f": number}, and the helpers on what it accepts: the
// integer form reads back what ToJson wrote, overlaps lie in [0, 1] and a
// box overlaps itself fully, intersections lie inside both boxes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "common/utility/geometry.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavri::Rect;

// The object test has to come first, since jsoncpp's isMember does not accept an array or a plain
// value. A missing key or a non-number such as "scale": "2" gives the fallback.
double NumberOr(const Json::Value& root, const char* key, double fallback) {
  if (!root.isObject() || !root.isMember(key) || !root[key].isNumeric()) return fallback;
  return root[key].asDouble();
}

// Overlap and intersection must be symmetric, so each is computed from both sides and compared
// exactly, with no tolerance.
void CheckPair(const Rect& a, const Rect& b) {
  const double overlap = a.GetOverlapRatio(b);
  TAVRI_FUZZ_CHECK(overlap >= 0.0 && overlap <= 1.0);
  TAVRI_FUZZ_CHECK(overlap == b.GetOverlapRatio(a));
  const Rect common = a.GetIntersection(b);
  TAVRI_FUZZ_CHECK(common == b.GetIntersection(a));
  if (common.width > 0 && common.height > 0) {
    TAVRI_FUZZ_CHECK(common.IsInside(a) && common.IsInside(b));
    TAVRI_FUZZ_CHECK(common.GetArea64() <= a.GetArea64() && common.GetArea64() <= b.GetArea64());
  }
  TAVRI_FUZZ_CHECK(a.GetIntersectionArea(b) == common.GetArea());
  const Rect both = a.GetUnion(b);
  // The span of both boxes is worked out in 64 bits because it can exceed an unsigned width. With
  // x from 0 to about INT_MAX + UINT_MAX it is over 6.4 billion, so fits is false and the union is
  // not checked for containment.
  const int64_t right = std::max(a.GetRight(), b.GetRight());
  const int64_t bottom = std::max(a.GetBottom(), b.GetBottom());
  const bool fits = right - std::min(a.x, b.x) < int64_t(UINT32_MAX) &&
                    bottom - std::min(a.y, b.y) < int64_t(UINT32_MAX);
  if (a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && fits) {
    TAVRI_FUZZ_CHECK(a.IsInside(both) && b.IsInside(both));
  }
}

void CheckOne(const Rect& r, double f) {
  TAVRI_FUZZ_CHECK(r.GetArea64() >= 0);
  if (r.width > 0 && r.height > 0) TAVRI_FUZZ_CHECK(r.GetOverlapRatio(r) == 1.0);
  // An empty box meets itself in the default Rect, not in itself: a box at (5, 6) with width 0
  // must give Rect().
  TAVRI_FUZZ_CHECK(r.GetIntersection(r) == (r.width > 0 && r.height > 0 ? r : Rect()));
  // These results are dropped; the calls only have to finish on extreme boxes.
  r.GetCorners();
  r.GetCenter();
  r.GetCenterF();
  r.GetTopRight();
  r.GetBottomLeft();
  Json::Value json;
  TAVRI_FUZZ_CHECK(r.ToJson(&json) == 0);
  Rect back;
  TAVRI_FUZZ_CHECK(back.FromJson(json) == 0 && back == r);
  Rect scaled = r;
  scaled.ScaleX(f);
  scaled.ScaleY(f);
  // Start again from r, so that scaling around the centre does not work on the box already scaled
  // by f.
  scaled = r;
  scaled.ScaleAroundCenter(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::JsonConfigHelper helper;
  if (helper.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), false) != 0) {
    return 0;
  }
  const Json::Value& root = helper.GetRoot();
  if (!root.isObject()) return 0;
  const double scale = NumberOr(root, "scale", 1.0);
  const double f = NumberOr(root, "f", 0.5);

  // Distinct nonzero values make a partial write visible: if FromJson fails after setting x, a no
  // longer equals before.
  Rect a(1, 2, 3, 4), b(5, 6, 7, 8);
  const Rect before = a;
  const int plain = a.FromJson(root["a"]);
  if (plain != 0) TAVRI_FUZZ_CHECK(a == before);
  Rect scaledA, scaledB;
  const int scaledCode = scaledA.FromJson(root, "a", scale);
  if (scaledCode != 0) TAVRI_FUZZ_CHECK(scaledA == Rect());
  const int codeB = b.FromJson(root, "b", scale);
  scaledB = b;

  if (plain == 0) CheckOne(a, f);
  if (scaledCode == 0) CheckOne(scaledA, f);
  if (codeB == 0) CheckOne(scaledB, f);
  // Pairs a box read by the integer form with one read by the scaled form.
  if (plain == 0 && codeB == 0) CheckPair(a, scaledB);
  if (scaledCode == 0 && codeB == 0) CheckPair(scaledA, scaledB);
  return 0;
}
