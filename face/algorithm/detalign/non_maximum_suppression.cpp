/*
 * Merges overlapping faces into one face per group. NonMaximumSuppression turns the faces into
 * scored boxes, and NmsBoxSet::Cluster visits them from the highest score down, putting each into
 * the first group whose leading box it overlaps enough, or into a new one. A group's box is the
 * mean of its members weighted by exp(score), while everything else comes from its best face.
 */
#include "face/algorithm/detalign/non_maximum_suppression.h"

#include <algorithm>
#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace {

// Higher scores first; NaN scores after every number.
bool HigherScore(const NmsBox& a, const NmsBox& b) {
  // Two NaN scores compare as equal, which keeps this a valid ordering for the sort.
  if (std::isnan(a.mScore)) return false;
  if (std::isnan(b.mScore)) return true;
  return a.mScore > b.mScore;
}

// The divisions need boxes with an area, which Cluster ensures by skipping empty ones. With areas
// 100 and 400, an intersection of 50 and a limit of 0.2, the own share 0.5 joins, the group share
// 0.125 does not, and neither does the union ratio 50 / 450.
bool Joins(const Rect& box, const Rect& group, const NmsParam& param) {
  const double inter = double(box.GetIntersection(group).GetArea64());
  const double a = double(box.GetArea64());
  const double b = double(group.GetArea64());
  const double t = param.mOverlap;
  switch (param.mMode) {
    case NmsParam::kModeEither:
      return inter / a > t || inter / b > t;
    case NmsParam::kModeOwn:
      return inter / a > t;
    case NmsParam::kModeGroup:
      return inter / b > t;
    case NmsParam::kModeIoU:
      return inter / (a + b - inter) > t;
    default:
      return false;
  }
}

// Weighted sums of the corners of a group's boxes.
struct CornerSums {
  double x = 0, y = 0, right = 0, bottom = 0, weight = 0;

  void Add(const Rect& box, double w) {
    x += w * box.x;
    y += w * box.y;
    // The conversion to double comes first, because adding an unsigned width to a negative int
    // would wrap.
    right += w * (double(box.x) + box.width);
    bottom += w * (double(box.y) + box.height);
    weight += w;
  }
  bool Usable() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(right) && std::isfinite(bottom) &&
           std::isfinite(weight) && weight > 0;
  }
  Rect Mean() const {
    // Edges are rounded first and sizes taken from them. Equal weights on 0 to 10 and 1 to 12 give
    // left 1, right 11 and width 10.
    const int left = TruncateToInt(x / weight + 0.5);
    const int top = TruncateToInt(y / weight + 0.5);
    const int64_t r = TruncateToInt(right / weight + 0.5);
    const int64_t b = TruncateToInt(bottom / weight + 0.5);
    return Rect(left, top, ClampToUnsigned(r - left), ClampToUnsigned(b - top));
  }
};

}  // namespace

int NmsParam::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    // Values go into a local copy, so a failing key leaves this object as it was. Absent keys keep
    // their defaults.
    NmsParam loaded;
    if (json.HasKey("overlap")) json.GetDouble("overlap", &loaded.mOverlap);
    if (json.HasKey("mode")) json.GetInt("mode", &loaded.mMode);
    if (json.HasKey("score_type")) json.GetInt("score_type", &loaded.mScoreType);
    *this = loaded;
    return status::kOk;
  });
}

int NmsBoxSet::Cluster(const NmsParam& param, std::vector<NmsBox>* out) {
  // Indices are sorted instead of boxes, so mGroups can be filled by the original positions.
  std::vector<size_t> order(mBoxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return HigherScore(mBoxes[a], mBoxes[b]); });

  // exp(score) overflows above ~709 and underflows below ~-745; the same mean
  // weighted by exp(score - the group's first score) stays finite.
  struct Group {
    size_t first;
    CornerSums literal, shifted;
  };
  std::vector<Group> groups;
  mGroups.assign(mBoxes.size(), -1);
  const bool grouping = param.mMode >= NmsParam::kModeEither && param.mMode <= NmsParam::kModeIoU;
  for (const size_t i : order) {
    const NmsBox& entry = mBoxes[i];
    // An empty box keeps group -1 and has no part in the output.
    if (entry.mBox.GetArea64() == 0) continue;
    size_t g = grouping ? 0 : groups.size();
    while (g < groups.size() && !Joins(entry.mBox, mBoxes[groups[g].first].mBox, param)) ++g;
    if (g == groups.size()) groups.push_back({i, {}, {}});
    mGroups[i] = int(g);
    Group& group = groups[g];
    group.literal.Add(entry.mBox, std::exp(entry.mScore));
    group.shifted.Add(entry.mBox, std::exp(entry.mScore - mBoxes[group.first].mScore));
  }

  out->clear();
  out->reserve(groups.size());
  for (const Group& group : groups) {
    NmsBox representative = mBoxes[group.first];
    // Scores 800 and 799 make the literal weights infinite, while the shifted ones are 1 and about
    // 0.37. If neither sum is usable, as with a NaN score, the group keeps its first box.
    if (group.literal.Usable()) {
      representative.mBox = group.literal.Mean();
    } else if (group.shifted.Usable()) {
      representative.mBox = group.shifted.Mean();
    }
    out->push_back(representative);
  }
  return status::kOk;
}

int NonMaximumSuppression(const std::vector<FaceResult>& faces, const NmsParam& param,
                          std::vector<FaceResult>* out) {
  const bool byAlignment = param.mScoreType == NmsParam::kScoreAlignment;
  // Any other score type succeeds and leaves the output untouched.
  if (param.mScoreType != NmsParam::kScoreDetection && !byAlignment) return status::kOk;
  NmsBoxSet set;
  set.mBoxes.reserve(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    const FaceResult& face = faces[i];
    if (!face.mFaceDet.mEnabled || (byAlignment && !face.mFaceAlign.mEnabled))
      return status::kInvalidInput;
    const double score = byAlignment ? face.mFaceAlign.mAlignConfidence : face.mFaceDet.mDetScore;
    set.mBoxes.push_back({face.mFaceDet.mDetRect, score, int32_t(i)});
  }
  std::vector<NmsBox> groups;
  set.Cluster(param, &groups);
  // The result is built aside, so out may be the same vector as faces.
  std::vector<FaceResult> kept;
  kept.reserve(groups.size());
  for (const NmsBox& group : groups) {
    kept.push_back(faces[size_t(group.mIndex)]);
    kept.back().mFaceDet.mDetRect = group.mBox;
  }
  *out = std::move(kept);
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
