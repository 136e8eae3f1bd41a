/*
 * Keeps a face's landmarks in a map from name to point, next to a map of integer types, a face box
 * and a face type, and converts the set to and from JSON. Numeric ids are an outer convenience:
 * the name table turns them into map keys, and the storage works on names. Loading fills the map
 * and then rebuilds a flat list of the points in name order. Geometry is derived from a few eye
 * and mouth landmarks, and the writers depend on the maps being sorted by name.
 */
#include "face/common/facial_landmarks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "face/common/json_member_checks.h"

namespace tavri {
namespace face {
namespace {

// The index is the landmark id, so inserting or reordering entries changes what stored id lists
// refer to. The first and last slots hold the same name, so ids 0 and 151 lead to the same map
// key.
const char* const kLandmarkNames[kFacialLandmarkCount + 1] = {
    "unknown_facial_landmark",
    "left_eye_left",  // 1
    "left_eye_center",  // 2
    "left_eye_right",  // 3
    "right_eye_left",  // 4
    "right_eye_center",  // 5
    "right_eye_right",  // 6
    "nose_left",  // 7
    "nose_center",  // 8
    "nose_right",  // 9
    "mouth_left",  // 10
    "mouth_right",  // 11
    "left_eyebrow_left",  // 12
    "left_eyebrow_right",  // 13
    "left_eyebrow_up",  // 14
    "left_eyebrow_down",  // 15
    "right_eyebrow_left",  // 16
    "right_eyebrow_right",  // 17
    "right_eyebrow_up",  // 18
    "right_eyebrow_down",  // 19
    "left_eye_up",  // 20
    "left_eye_down",  // 21
    "right_eye_up",  // 22
    "right_eye_down",  // 23
    "nose_down",  // 24
    "mouth_top_lip_up",  // 25
    "mouth_top_lip_down",  // 26
    "mouth_bottom_lip_up",  // 27
    "mouth_bottom_lip_down",  // 28
    "chin",  // 29
    "nose_left_tril",  // 30
    "nose_right_tril",  // 31
    "left_ear_lobe",  // 32
    "right_ear_lobe",  // 33
    "left_cheek",  // 34
    "right_cheek",  // 35
    "left_eyebrow_middle_center",  // 36
    "right_eyebrow_middle_center",  // 37
    "mouth_middle_center",  // 38
    "mouth_top_lip_up_left",  // 39
    "mouth_top_lip_up_right",  // 40
    "mouth_top_lip_down_left",  // 41
    "mouth_top_lip_down_right",  // 42
    "mouth_bottom_lip_up_left",  // 43
    "mouth_bottom_lip_up_right",  // 44
    "mouth_bottom_lip_down_left",  // 45
    "mouth_bottom_lip_down_right",  // 46
    "nose_nasal_top",  // 47
    "nose_nasal_bottom",  // 48
    "nose_nasal_left",  // 49
    "nose_nasal_right",  // 50
    "left_eye_crease_left",  // 51
    "left_eye_crease_center",  // 52
    "left_eye_crease_right",  // 53
    "right_eye_crease_left",  // 54
    "right_eye_crease_center",  // 55
    "right_eye_crease_right",  // 56
    "left_eyebrow_up_left",  // 57
    "left_eyebrow_up_right",  // 58
    "left_eyebrow_down_left",  // 59
    "left_eyebrow_down_right",  // 60
    "right_eyebrow_up_left",  // 61
    "right_eyebrow_up_right",  // 62
    "right_eyebrow_down_left",  // 63
    "right_eyebrow_down_right",  // 64
    "up_out_profile_01",  // 65
    "up_out_profile_02",  // 66
    "up_out_profile_03",  // 67
    "up_out_profile_04",  // 68
    "up_out_profile_05",  // 69
    "up_out_profile_06",  // 70
    "up_out_profile_07",  // 71
    "up_out_profile_08",  // 72
    "up_out_profile_09",  // 73
    "up_out_profile_10",  // 74
    "up_out_profile_11",  // 75
    "up_in_profile_01",  // 76
    "up_in_profile_02",  // 77
    "up_in_profile_03",  // 78
    "up_in_profile_04",  // 79
    "up_in_profile_05",  // 80
    "up_in_profile_06",  // 81
    "up_in_profile_07",  // 82
    "up_in_profile_08",  // 83
    "up_in_profile_09",  // 84
    "up_in_profile_10",  // 85
    "up_in_profile_11",  // 86
    "left_zygomatic_left",  // 87
    "left_zygomatic_right",  // 88
    "right_zygomatic_left",  // 89
    "right_zygomatic_right",  // 90
    "down_out_profile_01",  // 91
    "down_out_profile_02",  // 92
    "down_out_profile_03",  // 93
    "down_out_profile_04",  // 94
    "down_out_profile_05",  // 95
    "down_out_profile_06",  // 96
    "down_out_profile_07",  // 97
    "down_out_profile_08",  // 98
    "down_in_profile_02",  // 99
    "down_in_profile_03",  // 100
    "down_in_profile_04",  // 101
    "down_in_profile_05",  // 102
    "down_in_profile_06",  // 103
    "down_in_profile_07",  // 104
    "nose_left_alae",  // 105
    "nose_right_alae",  // 106
    "nose_left_alae_left",  // 107
    "nose_right_alae_right",  // 108
    "nose_left_naris",  // 109
    "nose_right_naris",  // 110
    "left_eye_up_left",  // 111
    "left_eye_up_right",  // 112
    "left_eye_down_left",  // 113
    "left_eye_down_right",  // 114
    "right_eye_up_left",  // 115
    "right_eye_up_right",  // 116
    "right_eye_down_left",  // 117
    "right_eye_down_right",  // 118
    "mouth_bottom_lip_up_left_1",  // 119
    "mouth_bottom_lip_up_left_3",  // 120
    "mouth_bottom_lip_up_right_1",  // 121
    "mouth_bottom_lip_up_right_3",  // 122
    "mouth_bottom_lip_down_left_1",  // 123
    "mouth_bottom_lip_down_left_3",  // 124
    "mouth_bottom_lip_down_right_1",  // 125
    "mouth_bottom_lip_down_right_3",  // 126
    "mouth_top_lip_up_left_1_str",  // 127
    "mouth_top_lip_up_right_1_str",  // 128
    "mouth_top_lip_down_left_1_str",  // 129
    "mouth_top_lip_down_right_1_str",  // 130
    "left_eye_crease_up_left",  // 131
    "left_eye_crease_up_right",  // 132
    "right_eye_crease_up_left",  // 133
    "right_eye_crease_up_right",  // 134
    "left_glass_out_up_left",  // 135
    "left_glass_out_up_center",  // 136
    "left_glass_out_up_right",  // 137
    "left_glass_out_down_left",  // 138
    "left_glass_out_down_right",  // 139
    "left_glass_in_up_left",  // 140
    "left_glass_in_up_center",  // 141
    "left_glass_in_up_right",  // 142
    "right_glass_out_up_left",  // 143
    "right_glass_out_up_center",  // 144
    "right_glass_out_up_right",  // 145
    "right_glass_out_down_left",  // 146
    "right_glass_out_down_right",  // 147
    "right_glass_in_up_left",  // 148
    "right_glass_in_up_center",  // 149
    "right_glass_in_up_right",  // 150
    "unknown_facial_landmark",  // 151
};

// Names that trade places when the image is mirrored. Each pair is listed once, in one direction;
// listing it again reversed would swap the points back. A name found in no pair keeps its name on
// a flip and only has its x mirrored.
const char* const kFlipPairs[][2] = {
    {"left_eye_left", "right_eye_right"},
    {"left_eye_center", "right_eye_center"},
    {"left_eye_right", "right_eye_left"},
    {"nose_left", "nose_right"},
    {"mouth_left", "mouth_right"},
    {"left_eyebrow_left", "right_eyebrow_right"},
    {"left_eyebrow_right", "right_eyebrow_left"},
    {"left_eyebrow_up", "right_eyebrow_up"},
    {"left_eyebrow_down", "right_eyebrow_down"},
    {"left_eye_up", "right_eye_up"},
    {"left_eye_down", "right_eye_down"},
    {"mouth_top_lip_up_left", "mouth_top_lip_up_right"},
    {"mouth_top_lip_down_left", "mouth_top_lip_down_right"},
    {"mouth_bottom_lip_up_left", "mouth_bottom_lip_up_right"},
    {"mouth_bottom_lip_down_left", "mouth_bottom_lip_down_right"},
    {"nose_nasal_left", "nose_nasal_right"},
    {"left_eye_crease_left", "right_eye_crease_right"},
    {"left_eye_crease_center", "right_eye_crease_center"},
    {"left_eye_crease_right", "right_eye_crease_left"},
    {"left_eyebrow_up_left", "right_eyebrow_up_right"},
    {"left_eyebrow_up_right", "right_eyebrow_up_left"},
    {"left_eyebrow_down_left", "right_eyebrow_down_right"},
    {"left_eyebrow_down_right", "right_eyebrow_down_left"},
    {"up_out_profile_01", "up_out_profile_11"},
    {"up_out_profile_02", "up_out_profile_10"},
    {"up_out_profile_03", "up_out_profile_09"},
    {"up_out_profile_04", "up_out_profile_08"},
    {"up_out_profile_05", "up_out_profile_07"},
    {"up_in_profile_01", "up_in_profile_11"},
    {"up_in_profile_02", "up_in_profile_10"},
    {"up_in_profile_03", "up_in_profile_09"},
    {"up_in_profile_04", "up_in_profile_08"},
    {"up_in_profile_05", "up_in_profile_07"},
    {"left_zygomatic_left", "right_zygomatic_right"},
    {"left_zygomatic_right", "right_zygomatic_left"},
    {"down_out_profile_01", "down_out_profile_08"},
    {"down_out_profile_02", "down_out_profile_07"},
    {"down_out_profile_03", "down_out_profile_06"},
    {"down_out_profile_04", "down_out_profile_05"},
    {"down_in_profile_02", "down_in_profile_07"},
    {"down_in_profile_03", "down_in_profile_06"},
    {"down_in_profile_04", "down_in_profile_05"},
};

// Fills the x of the by-id array at construction, a value far outside ordinary image coordinates.
constexpr double kAbsentX = -1234567.0;

Point2Df Midpoint(const Point2Df& a, const Point2Df& b) { return (a + b) / 2.0; }

// The eyes as the midpoints of their corners; -3403 when a corner is absent.
int EyeCornerMidpoints(const FacialLandmarks& set, Point2Df* left, Point2Df* right) {
  Point2Df a{0.0, 0.0};
  Point2Df b{0.0, 0.0};
  // The || stops at the first absent corner, and because GetPoint writes (0, 0) for an absent
  // name, the result must be judged by the return code and not by the coordinates.
  if (set.GetPoint("left_eye_left", &a) != 0 || set.GetPoint("left_eye_right", &b) != 0) {
    return status::kLandmarkNotPresent;
  }
  *left = Midpoint(a, b);
  // By this point *left has been written, so a failure on the right eye leaves the caller with a
  // changed left and an unchanged right.
  if (set.GetPoint("right_eye_left", &a) != 0 || set.GetPoint("right_eye_right", &b) != 0) {
    return status::kLandmarkNotPresent;
  }
  *right = Midpoint(a, b);
  return status::kOk;
}

// The corners go straight into the caller's variables: a missing mouth_left sets *m1 to (0, 0) and
// leaves *m2 as it was, while a missing mouth_right zeroes *m2 after *m1 has been filled.
int MouthCorners(const FacialLandmarks& set, Point2Df* m1, Point2Df* m2) {
  if (set.GetPoint("mouth_left", m1) != 0 || set.GetPoint("mouth_right", m2) != 0) {
    return status::kLandmarkNotPresent;
  }
  return status::kOk;
}

// Rotate changes the point in place, so the parameter is taken by value and the caller's landmark
// stays as it is.
Point2Df RotatedAboutOrigin(Point2Df p, double angle) {
  p.Rotate(angle, 0.0, 0.0);
  return p;
}

// The number of a face-box member truncated to the range of T; -10309 when
// it is not a number or lies outside that range.
template <typename T>
int ReadTruncated(const JsonConfigHelper& box, const char* key, T* out) {
  double v = 0.0;
  const int rc = box.GetDouble(key, &v);
  if (rc != 0) return rc;
  // Truncating before the range test lets a fraction just below zero pass for an unsigned T: -0.7
  // becomes -0 and is stored as 0, while -1.2 becomes -1 and is refused.
  const double t = std::trunc(v);
  // The test is phrased as "not inside" so that NaN, for which both comparisons are false, is
  // refused too. It must come before the cast, since converting an out-of-range double to an
  // integer is undefined behaviour.
  if (!(t >= static_cast<double>(std::numeric_limits<T>::min()) &&
        t <= static_cast<double>(std::numeric_limits<T>::max()))) {
    return status::kJsonTypeError;
  }
  *out = static_cast<T>(t);
  return status::kOk;
}

// The landmark names in std::string order, so that a set's points (a map by
// name) are matched with them in one walk. JSON members named by a literal
// need no copy of their name.
const std::vector<std::string_view>& SortedLandmarkNames() {
  // Built once, on first use. The views point at string literals, which live as long as the
  // program and end in a null character; ToJson depends on both when it passes data() on as a
  // static string.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out(std::begin(kLandmarkNames), std::end(kLandmarkNames));
    std::sort(out.begin(), out.end());
    // unique removes only adjacent repeats, so it has to follow the sort. It drops the second
    // "unknown_facial_landmark", which the table holds at both ends.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return names;
}

}  // namespace

// Returns a reference into a static, so it stays valid for the life of the program. Id 8 gives
// "nose_center"; -1 and 152 both give "non_facial_landmark", so out-of-range ids are not rejected
// but share one name, and therefore one map entry when used with SetPoint.
const std::string& GetFacialLandmarkName(int id) {
  static const std::vector<std::string> names(std::begin(kLandmarkNames),
                                              std::end(kLandmarkNames));
  static const std::string nonFacial = "non_facial_landmark";
  if (id < 0 || id > kFacialLandmarkCount) return nonFacial;
  return names[static_cast<size_t>(id)];
}

// The literal pairs are converted to std::string once, so that a flip can look up map keys without
// building strings on each call.
const std::vector<std::pair<std::string, std::string>>& GetFacialLandmarkFlipPairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& pair : kFlipPairs) out.emplace_back(pair[0], pair[1]);
    return out;
  }();
  return pairs;
}

FacialLandmarks::FacialLandmarks() {
  mPointsById.fill(Point2Df{kAbsentX, 0.0});
}

// An absent name is reported by the return code, with *out set to (0, 0). Since (0, 0) can also be
// a real position, callers have to test the code.
int FacialLandmarks::GetPoint(const std::string& name, Point2Df* out) const {
  const auto it = mPoints.find(name);
  if (it == mPoints.end()) {
    *out = Point2Df{0.0, 0.0};
    return status::kLandmarkNotPresent;
  }
  *out = it->second;
  return status::kOk;
}

int FacialLandmarks::GetPoint(int id, Point2Df* out) const {
  return GetPoint(GetFacialLandmarkName(id), out);
}

// Inserts the point or overwrites the one of that name; a type stored under the name is left
// alone. The flat list is not touched here, only marked as out of date until UpdatePointList runs.
int FacialLandmarks::SetPoint(const std::string& name, const Point2Df& point) {
  mPoints[name] = point;
  mPointListDirty = true;
  return status::kOk;
}

int FacialLandmarks::SetPoint(int id, const Point2Df& point) {
  return SetPoint(GetFacialLandmarkName(id), point);
}

// Points are matched to mLandmarkIds by position, so the id list has to be loaded first. With ids
// {8, 29}, points[0] becomes nose_center and points[1] becomes chin. A different length is refused
// before anything is stored, and if an id is repeated the later point wins.
int FacialLandmarks::SetPoints(const std::vector<Point2Df>& points) {
  if (points.size() != mLandmarkIds.size()) return status::kInvalidInput;
  for (size_t i = 0; i < points.size(); ++i) SetPoint(mLandmarkIds[i], points[i]);
  return status::kOk;
}

// All or nothing: the output follows the order of the requested names, repeats included, but one
// absent name empties it again and prints that name to standard output. The caller never sees a
// partial list whose indexes no longer match its names.
int FacialLandmarks::GetPoints(const std::vector<std::string>& names,
                               std::vector<Point2Df>* out) const {
  out->clear();
  out->reserve(names.size());
  for (const std::string& name : names) {
    const auto it = mPoints.find(name);
    if (it == mPoints.end()) {
      out->clear();
      std::cout << name << std::endl;
      return status::kLandmarkNotPresent;
    }
    out->push_back(it->second);
  }
  return status::kOk;
}

// The order is that of the map keys, the same as in GetNames, so entry i of one belongs to entry i
// of the other as long as the set is not changed between the two calls.
int FacialLandmarks::GetAllPoints(std::vector<Point2Df>* out) const {
  out->clear();
  out->reserve(mPoints.size());
  for (const auto& entry : mPoints) out->push_back(entry.second);
  return status::kOk;
}

int FacialLandmarks::GetNames(std::vector<std::string>* out) const {
  out->clear();
  out->reserve(mPoints.size());
  for (const auto& entry : mPoints) out->push_back(entry.first);
  return status::kOk;
}

// Point and type are erased together, so a point added later under this name does not inherit an
// old type. Removing a name that is not there also returns kOk.
int FacialLandmarks::RemovePoint(const std::string& name) {
  mPoints.erase(name);
  mPointTypes.erase(name);
  return status::kOk;
}

int FacialLandmarks::Clear() {
  mPoints.clear();
  mPointTypes.clear();
  return status::kOk;
}

// Rebuilds the flat list from the map, in name order, and clears the flag that SetPoint raises.
int FacialLandmarks::UpdatePointList() {
  GetAllPoints(&mPointList);
  mPointListDirty = false;
  return status::kOk;
}

int FacialLandmarks::LoadLandmarkIds(const Json::Value& config) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(config);
    // Ids are read into a local and moved over only on success, so a config without a usable
    // "landmarks" array leaves the previous ids in force.
    std::vector<int> ids;
    if (helper.GetIntArray("landmarks", &ids) != 0) return status::kInvalidInput;
    mLandmarkIds = std::move(ids);
    return status::kOk;
  });
}

int FacialLandmarks::GetLandmarkIds(std::vector<int>* out) const {
  *out = mLandmarkIds;
  return status::kOk;
}

// Makes the given point the new (0, 0): with origin (10, 20), a point at (15, 50) becomes (5, 30).
// The flat list is shifted by the same amount, so it needs no rebuild; the face box is not moved.
int FacialLandmarks::ShiftOrigin(const Point2Df& origin) {
  for (auto& entry : mPoints) entry.second = entry.second - origin;
  for (Point2Df& p : mPointList) p = p - origin;
  return status::kOk;
}

int FacialLandmarks::Rotate(double angle, double cx, double cy) {
  for (auto& entry : mPoints) entry.second.Rotate(angle, cx, cy);
  return status::kOk;
}

// Mirrors the set within an image of the given width, in two stages: coordinates first, then
// names, so that "left" and "right" again describe the side seen in the new image. With width 100,
// a left_eye_left at x = 30 ends up at x = 69 under right_eye_right.
int FacialLandmarks::FlipHorizontally(double imageWidth) {
  for (auto& entry : mPoints) entry.second.x = imageWidth - 1 - entry.second.x;
  // The box's right edge, mirrored like a point, becomes its new left edge: with image width 100,
  // x = 10 and width 20, the edge at 30 goes to 69. The sum is done in 64 bits because an int and
  // an unsigned width could overflow 32 bits, and is clamped afterwards.
  mFaceRect.x = ClampToInt(int64_t{TruncateToInt(imageWidth)} - mFaceRect.x -
                              int64_t{mFaceRect.width} - 1);
  // Exchange the names of each mirror pair; a point (or type) without its
  // partner simply moves to the partner's name.
  auto swapNames = [](auto& map, const std::string& a, const std::string& b) {
    auto itA = map.find(a);
    auto itB = map.find(b);
    const bool hasA = itA != map.end();
    const bool hasB = itB != map.end();
    if (hasA && hasB) {
      std::swap(itA->second, itB->second);
    } else if (hasA) {
      // b is known to be absent, so emplace does insert, and inserting into a map leaves itA valid
      // for the erase. The value must be moved out before its old entry goes.
      map.emplace(b, std::move(itA->second));
      map.erase(itA);
    } else if (hasB) {
      map.emplace(a, std::move(itB->second));
      map.erase(itB);
    }
  };
  // Points and types are swapped by the same pairs, so a type stays with its point under the new
  // name.
  for (const auto& pair : GetFacialLandmarkFlipPairs()) {
    swapNames(mPoints, pair.first, pair.second);
    swapNames(mPointTypes, pair.first, pair.second);
  }
  // The swaps change the map directly, without SetPoint, and alter which point belongs to which
  // name, so the name-ordered list has to be rebuilt.
  return UpdatePointList();
}

// Derives a square box from the eyes and mouth; mode picks the distance that sets the side and the
// eye it is anchored to. Eyes and both mouth corners are required in every mode, even where the
// formula does not use the mouth. On failure *out is not written.
int FacialLandmarks::GetFaceRect(Rect* out, int mode) const {
  Point2Df left{0.0, 0.0};
  Point2Df right{0.0, 0.0};
  // If either eye centre is absent, both eyes are taken from their corners, so the two positions
  // are always obtained the same way.
  if (GetPoint("left_eye_center", &left) != 0 || GetPoint("right_eye_center", &right) != 0) {
    if (EyeCornerMidpoints(*this, &left, &right) != 0) return status::kLandmarkNotPresent;
  }
  Point2Df m1{0.0, 0.0};
  Point2Df m2{0.0, 0.0};
  if (MouthCorners(*this, &m1, &m2) != 0) return status::kLandmarkNotPresent;
  const Point2Df eyes = Midpoint(left, right);
  const Point2Df mouth = Midpoint(m1, m2);

  // Height of the mouth midpoint below an eye once everything is rotated by -a.
  auto rotatedHeight = [&](double a, const Point2Df& eye) {
    // Rotating by -a undoes a tilt of a, after which the plain difference in y is the eye-to-mouth
    // height along the face and not along the image.
    return std::fabs(RotatedAboutOrigin(mouth, -a).y - RotatedAboutOrigin(eye, -a).y);
  };
  // Tilt taken from the line between eyes and mouth, measured against a quarter turn. Zero or less
  // gets a full turn added, so 0 becomes 2 * kPi, which is the same rotation.
  auto sideTiltAngle = [&] {
    double a = (mouth - eyes).GetAngle(false) - kPi / 2;
    if (!(a > 0.0)) a += 2 * kPi;
    return a;
  };

  double side = 0.0;
  double boxLeft = 0.0;
  double boxTop = 0.0;
  switch (mode) {
    // Eye distance is taken as 0.4 of the side. Level eyes 40 apart give a side of 100, with the
    // box starting 50 left of and 30 above their midpoint, so the eyes fall at 0.3 and 0.7 of the
    // width.
    case 0:
      side = left.GetDistance(right) / 0.4;
      boxLeft = eyes.x - 0.5 * side;
      boxTop = eyes.y - 0.3 * side;
      break;
    case 1:
    case 2:
    case 3:
    case 4:
      // These modes differ only in how the side is measured: left eye to left mouth corner, left
      // eye to mouth midpoint, or eye-to-mouth height after removing the tilt of the eye line (3)
      // or of the eyes-to-mouth line (4). In mode 4 a height of 45 gives a side of 100.
      if (mode == 1) {
        side = 2.3 * m1.GetDistance(left);
      } else if (mode == 2) {
        side = 2 * left.GetDistance(mouth);
      } else if (mode == 3) {
        side = 2.07 * rotatedHeight((right - left).GetAngle(false), left);
      } else {
        side = rotatedHeight(sideTiltAngle(), left) / 9 * 20;
      }
      // The left eye is placed at 0.3 of the side from the left and from the top.
      boxLeft = left.x - 0.3 * side;
      boxTop = left.y - 0.3 * side;
      break;
    // Counterpart of mode 4 measured from the right eye, which is therefore placed at 0.7 of the
    // width and not 0.3.
    case 5:
      side = rotatedHeight(sideTiltAngle(), right) / 9 * 20;
      boxLeft = right.x - 0.7 * side;
      boxTop = right.y - 0.3 * side;
      break;
    default:
      // An unlisted mode counts as success but leaves *out as it was, so the caller's rectangle
      // should hold a meaningful value beforehand.
      return status::kOk;
  }
  // Rounding comes before the truncating conversion, so a side of 99.6 gives 100 and not 99. One
  // size serves for width and height, which keeps the box square.
  const unsigned size = TruncateToUnsigned(std::round(side));
  *out = Rect(RoundHalfAwayFromZero(boxLeft), RoundHalfAwayFromZero(boxTop), size, size);
  return status::kOk;
}

// Gives the distance between the eyes or, with eyeToMouth, a scaled eye-to-mouth height. The mouth
// corners are required in both cases, and *out is written only on success.
int FacialLandmarks::GetEyeDistance(double* out, bool eyeToMouth) const {
  Point2Df left{0.0, 0.0};
  Point2Df right{0.0, 0.0};
  // The corners are used only when the left centre is absent. A left centre without a right one is
  // an error here, whereas GetFaceRect would turn to the corners.
  if (GetPoint("left_eye_center", &left) == 0) {
    if (GetPoint("right_eye_center", &right) != 0) return status::kLandmarkNotPresent;
  } else if (EyeCornerMidpoints(*this, &left, &right) != 0) {
    return status::kLandmarkNotPresent;
  }
  Point2Df m1{0.0, 0.0};
  Point2Df m2{0.0, 0.0};
  if (MouthCorners(*this, &m1, &m2) != 0) return status::kLandmarkNotPresent;
  double distance = left.GetDistance(right);
  if (eyeToMouth) {
    // The angle of the eye line is removed from both mouth and eye, so a tilted head gives the
    // same height as an upright one. A height of 50 yields 0.9346 * 50 = 46.73.
    const double a = (right - left).GetAngle(false);
    const Point2Df mouth = RotatedAboutOrigin(Midpoint(m1, m2), -a);
    distance = 0.9346 * std::fabs(mouth.y - RotatedAboutOrigin(left, -a).y);
  }
  *out = distance;
  return status::kOk;
}

int FacialLandmarks::ToJson(Json::Value& out) const {
  // Literal member names are not copied into every entry.
  static const Json::StaticString kX("x"), kY("y"), kScore("score"), kType("type");
  // An entry is copied from one of these (a copy builds the members without
  // key look-ups), then its values are set in key order: score, type, x, y.
  static const Json::Value kPlainEntry = [] {
    Json::Value entry(Json::objectValue);
    entry[kX] = 0.0;
    entry[kY] = 0.0;
    entry[kScore] = 1.0;
    return entry;
  }();
  static const Json::Value kTypedEntry = [] {
    Json::Value entry = kPlainEntry;
    entry[kType] = 0;
    return entry;
  }();
  // Whatever the caller had in out is discarded, so the result holds this set alone.
  out = Json::Value(Json::objectValue);
  out[Json::StaticString("faceType")] = mFaceType;
  // Both maps are ordered by name: the types are walked alongside the points.
  const std::vector<std::string_view>& literals = SortedLandmarkNames();
  auto literal = literals.begin();
  auto type = mPointTypes.begin();
  // Both cursors only move forward, which is correct because points, types and literals share one
  // sort order. The whole walk is linear, with no search per point; an unsorted container would
  // make it miss matches.
  for (const auto& [name, point] : mPoints) {
    const std::string_view key(name);
    while (literal != literals.end() && *literal < key) ++literal;
    while (type != mPointTypes.end() && type->first < name) ++type;
    const bool typed = type != mPointTypes.end() && type->first == name;
    // A name from the table is keyed by its literal, without a copy. Other names, such as
    // "non_facial_landmark", may belong to a shorter-lived string and go through the copying
    // overload.
    Json::Value& entry = literal != literals.end() && *literal == key
                             ? out[Json::StaticString(literal->data())]
                             : out[name];
    entry = typed ? kTypedEntry : kPlainEntry;
    // The iterator visits members in key order, so the steps below depend on the exact members of
    // the two templates. A new member in a template shifts the positions, and values would land
    // under the wrong keys.
    Json::Value::iterator member = entry.begin();
    ++member;  // score
    if (typed) *member++ = type->second;
    *member++ = point.x;
    *member = point.y;
  }
  // If a point is itself named "face_rect", this returns its entry: x and y are overwritten by the
  // box, w and h are added, and score remains.
  Json::Value& box = out[Json::StaticString("face_rect")];
  box[kX] = mFaceRect.x;
  box[kY] = mFaceRect.y;
  box[Json::StaticString("w")] = mFaceRect.width;
  box[Json::StaticString("h")] = mFaceRect.height;
  return status::kOk;
}

// Streams the same members as ToJson without building a tree. Because nothing is sorted
// afterwards, the keys must be emitted in the sorted order the tree would have.
void FacialLandmarks::WriteJson(JsonTextWriter* writer) const {
  static constexpr std::string_view kFaceType = "faceType";
  static constexpr std::string_view kFaceRect = "face_rect";
  // A point named like one of the set's own members merges with it in the
  // tree: such a set is written from the tree.
  if (mPoints.count(std::string(kFaceType)) != 0 || mPoints.count(std::string(kFaceRect)) != 0) {
    Json::Value tree;
    ToJson(tree);
    writer->Value(tree);
    return;
  }
  // The two own members take their place among the points in name order.
  bool typeWritten = false;
  bool rectWritten = false;
  // Called with the name of the point about to be written, or null after the last one; the flags
  // make each own member appear once. With points chin and left_cheek the keys come out as chin,
  // faceType, face_rect, left_cheek, since 'T' sorts before '_'.
  const auto writeOwnMembersBefore = [&](const std::string* name) {
    if (!typeWritten && (name == nullptr || kFaceType < *name)) {
      writer->Key(kFaceType);
      writer->String(mFaceType);
      typeWritten = true;
    }
    if (!rectWritten && (name == nullptr || kFaceRect < *name)) {
      writer->Key(kFaceRect);
      writer->BeginObject();
      // The members are written in alphabetical order, h, w, x, y, as the tree would hold them.
      writer->Key("h");
      writer->UInt(mFaceRect.height);
      writer->Key("w");
      writer->UInt(mFaceRect.width);
      writer->Key("x");
      writer->Int(mFaceRect.x);
      writer->Key("y");
      writer->Int(mFaceRect.y);
      writer->EndObject();
      rectWritten = true;
    }
  };
  writer->BeginObject();
  auto type = mPointTypes.begin();
  for (const auto& [name, point] : mPoints) {
    // Must run before this point's key is written, as an own member may sort ahead of it.
    writeOwnMembersBefore(&name);
    while (type != mPointTypes.end() && type->first < name) ++type;
    writer->Key(name);
    writer->BeginObject();
    writer->Key("score");
    writer->Real(1.0);
    if (type != mPointTypes.end() && type->first == name) {
      writer->Key("type");
      writer->Int(type->second);
    }
    writer->Key("x");
    writer->Real(point.x);
    writer->Key("y");
    writer->Real(point.y);
    writer->EndObject();
  }
  // Writes the own members that sort after the last point; for a set without points, both are
  // written here.
  writeOwnMembersBefore(nullptr);
  writer->EndObject();
}

// Reads into the existing set: points named in the JSON are added or overwritten, and other points
// already present stay. Keys that are not in the name table are ignored.
int FacialLandmarks::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    std::string faceType;
    helper.GetString("faceType", &faceType);
    mFaceType = faceType;
    // A "skip" set returns before points and box are touched, but its face type has already been
    // stored.
    if (mFaceType == "skip") return status::kLandmarkSetSkipped;

    bool found = false;
    for (int id = 1; id <= kFacialLandmarkCount; ++id) {
      const std::string& name = GetFacialLandmarkName(id);
      if (!helper.HasKey(name)) continue;
      const JsonConfigHelper entry = HelperOver(helper.GetRoot()[name]);
      Point2Df point{0.0, 0.0};
      int rc = entry.GetDouble("x", &point.x);
      if (rc == 0) rc = entry.GetDouble("y", &point.y);
      // A landmark without a readable x or y ends the load. Landmarks with lower ids have been
      // stored by then, so after an error the set may be partly updated.
      if (rc != 0) return rc;
      int type = 0;
      bool detectionError = false;
      entry.GetInt("type", &type);
      entry.GetBool("detectionError", &detectionError);
      SetPoint(name, point);
      found = true;
    }

    if (helper.HasKey("face_rect")) {
      const JsonConfigHelper box = HelperOver(helper.GetRoot()["face_rect"]);
      // Filled as a local and assigned once all four members have been read, so a bad box never
      // leaves mFaceRect half changed.
      Rect rect;
      int rc = ReadTruncated(box, "x", &rect.x);
      if (rc == 0) rc = ReadTruncated(box, "y", &rect.y);
      if (rc == 0) rc = ReadTruncated(box, "w", &rect.width);
      if (rc == 0) rc = ReadTruncated(box, "h", &rect.height);
      if (rc != 0) return rc;
      mFaceRect = rect;
    } else {
      // Without a box in the JSON, the one from an earlier load is reset and not carried over.
      mFaceRect = Rect();
    }

    // The same code as for "skip", so callers treat a set without known landmarks alike. The face
    // box has been updated by this point even so.
    if (!found) return status::kLandmarkSetSkipped;
    return UpdatePointList();
  });
}

int FacialLandmarks::LoadFromFile(const std::string& path) {
  if (path.empty()) return status::kModelFileOpenFailed;
  // Recorded before the file is opened, so mFilePath names the last non-empty path tried, whether
  // or not it loaded.
  mFilePath = path;
  // Opening the file once beforehand gives a file that cannot be opened its own status, distinct
  // from what the helper returns for its own failures.
  if (!std::ifstream(path).is_open()) return status::kModelFileOpenFailed;
  JsonConfigHelper helper;
  const int rc = helper.LoadFromFile(path);
  if (rc != 0) return rc;
  return FromJson(helper.GetRoot());
}

}  // namespace face
}  // namespace tavri
