/*
 * Exercises the named-landmark set through its public interface: the name and mirror-pair tables,
 * point access, the face box and eye distance, mirroring, rotation, JSON in both directions, file
 * loading and copying. Small helpers compare points and boxes, and FaceSet builds the four-point
 * faces on which the geometry cases rest. Expected boxes and distances are worked out by hand, so
 * a change to a formula has to be followed by new numbers here. The tests share no landmark set
 * and can run in any order.
 */
#include "face/common/facial_landmarks.h"

#include <cmath>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/json_text.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

// A failed ASSERT_EQ leaves only this helper, not the calling test, which goes on with its next
// check. The tolerance of 1e-9 absorbs the rounding of rotated points.
void ExpectPoint(const FacialLandmarks& set, const std::string& name, double x, double y) {
  Point2Df p{0.0, 0.0};
  ASSERT_EQ(set.GetPoint(name, &p), 0) << name;
  EXPECT_NEAR(p.x, x, 1e-9) << name;
  EXPECT_NEAR(p.y, y, 1e-9) << name;
}

// The sizes are unsigned and the corner is signed, because a box may start left of or above the
// image, as the JSON cases with x = -1 do.
void ExpectRect(const Rect& r, int x, int y, unsigned w, unsigned h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

// Sets the eye centres and no eye corners, so the box formulas take the centres directly. The
// point list of the returned set is stale, since SetPoint does not rebuild it.
FacialLandmarks FaceSet(Point2Df left, Point2Df right, Point2Df mouthLeft, Point2Df mouthRight) {
  FacialLandmarks set;
  set.SetPoint("left_eye_center", left);
  set.SetPoint("right_eye_center", right);
  set.SetPoint("mouth_left", mouthLeft);
  set.SetPoint("mouth_right", mouthRight);
  return set;
}

// The ids at both ends of the table and just outside it are pinned, along with a few from the
// middle: a row inserted or dropped would shift the names after it and fail here.
TEST(LandmarkNames, TableAndBounds) {
  EXPECT_EQ(GetFacialLandmarkName(0), "unknown_facial_landmark");
  EXPECT_EQ(GetFacialLandmarkName(151), "unknown_facial_landmark");
  EXPECT_EQ(GetFacialLandmarkName(152), "non_facial_landmark");
  EXPECT_EQ(GetFacialLandmarkName(-1), "non_facial_landmark");
  EXPECT_EQ(GetFacialLandmarkName(1), "left_eye_left");
  EXPECT_EQ(GetFacialLandmarkName(29), "chin");
  EXPECT_EQ(GetFacialLandmarkName(98), "down_out_profile_08");
  EXPECT_EQ(GetFacialLandmarkName(99), "down_in_profile_02");
  EXPECT_EQ(GetFacialLandmarkName(119), "mouth_bottom_lip_up_left_1");
  EXPECT_EQ(GetFacialLandmarkName(130), "mouth_top_lip_down_right_1_str");
  EXPECT_EQ(GetFacialLandmarkName(150), "right_glass_in_up_right");
  std::set<std::string> distinct;
  // Names are the keys of the point map, so two ids with the same name would overwrite each
  // other's point.
  for (int id = 1; id <= 150; ++id) distinct.insert(GetFacialLandmarkName(id));
  EXPECT_EQ(distinct.size(), 150u);
}

TEST(LandmarkNames, FlipPairsAreDisjointTableNames) {
  const auto& pairs = GetFacialLandmarkFlipPairs();
  ASSERT_EQ(pairs.size(), 42u);
  EXPECT_EQ(pairs.front(), std::make_pair(std::string("left_eye_left"), std::string("right_eye_right")));
  EXPECT_EQ(pairs.back(),
            std::make_pair(std::string("down_in_profile_04"), std::string("down_in_profile_05")));
  std::set<std::string> table;
  for (int id = 1; id <= 150; ++id) table.insert(GetFacialLandmarkName(id));
  // A name found in two pairs would have two mirror partners. The second insert of such a name
  // returns false, so the 42 pairs must hold 84 different names.
  std::set<std::string> seen;
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(table.count(a), 1u) << a;
    EXPECT_EQ(table.count(b), 1u) << b;
    EXPECT_TRUE(seen.insert(a).second) << a;
    EXPECT_TRUE(seen.insert(b).second) << b;
  }
}

TEST(FacialLandmarksPoints, GetAndSet) {
  FacialLandmarks set;
  EXPECT_EQ(set.mPointsById[0].x, -1234567.0);
  // The array has kFacialLandmarkCount + 1 = 152 entries, so index 151 is the last one.
  EXPECT_EQ(set.mPointsById[151].y, 0.0);
  // Starts with values other than zero, so that the zeros below prove that a failed read
  // overwrites the output.
  Point2Df p{5.0, 6.0};
  EXPECT_EQ(set.GetPoint("chin", &p), -3403);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_FALSE(set.mPointListDirty);
  set.SetPoint(29, Point2Df{1.0, 2.0});
  EXPECT_TRUE(set.mPointListDirty);
  ExpectPoint(set, "chin", 1.0, 2.0);
  ASSERT_EQ(set.GetPoint(29, &p), 0);
  EXPECT_EQ(p.x, 1.0);
  // An id outside the table is not refused: its point is stored under the shared fallback name,
  // where another such id would replace it.
  set.SetPoint(400, Point2Df{3.0, 4.0});
  ExpectPoint(set, "non_facial_landmark", 3.0, 4.0);
  set.SetPoint(0, Point2Df{7.0, 8.0});
  ExpectPoint(set, "unknown_facial_landmark", 7.0, 8.0);

  // Names come back in the byte order of the map keys, not in the order of insertion. The point of
  // id 400 is therefore the middle one, which all[1] relies on.
  std::vector<std::string> names;
  set.GetNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"chin", "non_facial_landmark",
                                             "unknown_facial_landmark"}));
  std::vector<Point2Df> all;
  set.GetAllPoints(&all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].x, 3.0);

  set.UpdatePointList();
  EXPECT_FALSE(set.mPointListDirty);
  EXPECT_EQ(set.mPointList.size(), 3u);
  set.RemovePoint("chin");
  EXPECT_EQ(set.GetPointCount(), 2u);
  EXPECT_EQ(set.mPointList.size(), 3u);  // the list is rebuilt only on request
}

TEST(FacialLandmarksPoints, SetPointsFollowsTheIdList) {
  FacialLandmarks set;
  // Appending to a member that does not exist yet makes it an array. Ids 2 and 5 are the two eye
  // centres, as the checks by name further down show.
  Json::Value config;
  config["landmarks"].append(2);
  config["landmarks"].append(5);
  ASSERT_EQ(set.LoadLandmarkIds(config), 0);
  std::vector<int> ids;
  set.GetLandmarkIds(&ids);
  EXPECT_EQ(ids, (std::vector<int>{2, 5}));

  // One point too few and one too many are both refused before anything is written: the count
  // stays zero and the list is not marked stale.
  EXPECT_EQ(set.SetPoints({Point2Df{1, 1}}), -10000);
  EXPECT_EQ(set.SetPoints({Point2Df{1, 1}, Point2Df{2, 2}, Point2Df{3, 3}}), -10000);
  EXPECT_EQ(set.GetPointCount(), 0u);
  EXPECT_FALSE(set.mPointListDirty);

  ASSERT_EQ(set.SetPoints({Point2Df{1, 10}, Point2Df{2, 20}}), 0);
  ExpectPoint(set, "left_eye_center", 1, 10);
  ExpectPoint(set, "right_eye_center", 2, 20);

  EXPECT_EQ(set.LoadLandmarkIds(Json::Value(Json::objectValue)), -10000);
  EXPECT_EQ(set.LoadLandmarkIds(Json::Value(3)), -10000);
  Json::Value bad;
  // A text entry is a type error, unlike the absent list above. The ids loaded earlier must
  // survive all three failures, so the stored list may be replaced only once the new one has been
  // read completely.
  bad["landmarks"].append("two");
  EXPECT_EQ(set.LoadLandmarkIds(bad), -10309);
  set.GetLandmarkIds(&ids);
  EXPECT_EQ(ids, (std::vector<int>{2, 5}));
}

TEST(FacialLandmarksPoints, GetPointsStopsAtTheFirstAbsentName) {
  FacialLandmarks set;
  set.SetPoint("chin", Point2Df{1, 2});
  set.SetPoint("nose_center", Point2Df{3, 4});
  std::vector<Point2Df> out;
  // Asked for in the reverse of name order, so the result shows that the order of the request
  // counts and not that of the map.
  ASSERT_EQ(set.GetPoints({"nose_center", "chin"}, &out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 3);
  EXPECT_EQ(out[1].x, 1);

  // out still holds two points from the call before, and "chin" is found before the absent name is
  // met. Neither the old points nor the partial result may remain. Reading the captured text also
  // ends the capture.
  testing::internal::CaptureStdout();
  EXPECT_EQ(set.GetPoints({"chin", "mouth_left", "nose_center"}, &out), -3403);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mouth_left\n");
  EXPECT_TRUE(out.empty());
}

TEST(FacialLandmarksPoints, ClearKeepsTheSetDescription) {
  FacialLandmarks set;
  set.mLandmarkIds = {1, 2};
  set.mFaceType = "front";
  set.mFaceRect = Rect(1, 2, 3, 4);
  set.SetPoint("chin", Point2Df{1, 2});
  set.mPointTypes["chin"] = 3;
  set.UpdatePointList();
  set.Clear();
  EXPECT_EQ(set.GetPointCount(), 0u);
  EXPECT_TRUE(set.mPointTypes.empty());
  // The list still has the entry built before Clear although the map is now empty; the two agree
  // again only after another UpdatePointList.
  EXPECT_EQ(set.mPointList.size(), 1u);
  EXPECT_EQ(set.mFaceType, "front");
  ExpectRect(set.mFaceRect, 1, 2, 3, 4);
  EXPECT_EQ(set.mLandmarkIds.size(), 2u);
}

// One side length is enough because the box is square; it is checked as both width and height.
struct FaceRectCase {
  int mode;
  int x, y;
  unsigned side;
};

// A level face: eyes (100, 100) and (140, 100), mouth (105, 150)-(135, 150):
// d = 40, E = (120, 100), Mm = (120, 150).
//  0: s = 40 / 0.4 = 100, corner E - (50, 30)                   -> (70, 70, 100)
//  1: s = 2.3 * |M1 - L| = 2.3 * sqrt(2525) = 115.57            -> (65, 65, 116)
//  2: s = 2 * |L - Mm| = 2 * sqrt(2900) = 107.70                -> (68, 68, 108)
//  3: h = 50, s = 2.07 * 50 = 103.49999999999999 in double      -> (69, 69, 103)
//  4: h = 50, s = 50 / 9 * 20 = 111.11, corner L - 0.3 s        -> (67, 67, 111)
//  5: as 4, corner (R.x - 0.7 s, R.y - 0.3 s)                   -> (62, 67, 111)
TEST(FacialLandmarksFaceRect, LevelFace) {
  const FacialLandmarks set = FaceSet({100, 100}, {140, 100}, {105, 150}, {135, 150});
  // Modes 1 to 4 put the corner at L - 0.3 s on both axes, for mode 1 100 - 34.67 = 65.33, hence
  // 65. Sides and corners are rounded to the nearest integer. Mode 3 lies just under 103.5, so
  // reordering its multiplication could turn 103 into 104.
  const FaceRectCase cases[] = {{0, 70, 70, 100}, {1, 65, 65, 116}, {2, 68, 68, 108},
                                {3, 69, 69, 103}, {4, 67, 67, 111}, {5, 62, 67, 111}};
  for (const FaceRectCase& c : cases) {
    // Adds the mode to each failure message of this pass, including those raised inside
    // ExpectRect.
    SCOPED_TRACE(c.mode);
    Rect r;
    ASSERT_EQ(set.GetFaceRect(&r, c.mode), 0);
    ExpectRect(r, c.x, c.y, c.side, c.side);
  }
}

// A tilted face: eyes L (100, 100), R (130, 140) (eye line along (3, 4) / 5,
// d = 50, E = (115, 120)); mouth (75, 150)-(87, 166), Mm = (81, 158), off the
// perpendicular through E.
//  0: s = 125, corner (115 - 62.5, 120 - 37.5) = (52.5, 82.5)    -> (53, 83, 125)
//  1: s = 2.3 * |(-25, 50)| = 128.57                            -> (61, 61, 129)
//  2: s = 2 * |(-19, 58)| = 122.07                              -> (63, 63, 122)
//  3: h = distance of Mm from the eye line = 50                 -> (69, 69, 103)
//  4: u = (Mm - E) / |Mm - E| = (-34, 38) / 50.99, h = (Mm - L).u = 55.89,
//     s = 124.21                                                -> (63, 63, 124)
//  5: h = (Mm - R).u = 46.09, s = 102.42, corner (130 - 71.69, 140 - 30.72)
//                                                               -> (58, 109, 102)
TEST(FacialLandmarksFaceRect, TiltedFace) {
  const FacialLandmarks set = FaceSet({100, 100}, {130, 140}, {75, 150}, {87, 166});
  // In mode 0 both corner coordinates end in a half, 52.5 and 82.5, and become 53 and 83.
  // Truncation or rounding halves to even would give 52 and 82.
  const FaceRectCase cases[] = {{0, 53, 83, 125}, {1, 61, 61, 129}, {2, 63, 63, 122},
                                {3, 69, 69, 103}, {4, 63, 63, 124}, {5, 58, 109, 102}};
  for (const FaceRectCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Rect r;
    ASSERT_EQ(set.GetFaceRect(&r, c.mode), 0);
    ExpectRect(r, c.x, c.y, c.side, c.side);
  }
}

TEST(FacialLandmarksFaceRect, FallbacksAndMissingPoints) {
  // Without centres, each eye is the midpoint of its corners: (95 + 105) / 2 = 100 and (135 + 145)
  // / 2 = 140. That is the level face again, so mode 0 gives the same box and the eye distance is
  // 40.
  FacialLandmarks corners;
  corners.SetPoint("left_eye_left", Point2Df{95, 100});
  corners.SetPoint("left_eye_right", Point2Df{105, 100});
  corners.SetPoint("right_eye_left", Point2Df{135, 100});
  corners.SetPoint("right_eye_right", Point2Df{145, 100});
  corners.SetPoint("mouth_left", Point2Df{105, 150});
  corners.SetPoint("mouth_right", Point2Df{135, 150});
  Rect r;
  ASSERT_EQ(corners.GetFaceRect(&r, 0), 0);
  ExpectRect(r, 70, 70, 100, 100);
  double d = 0;
  ASSERT_EQ(corners.GetEyeDistance(&d, false), 0);
  EXPECT_DOUBLE_EQ(d, 40.0);

  // A left centre without a right one: the box falls back to the corners,
  // the eye distance does not.
  FacialLandmarks half = corners;
  // The centre is placed far from the corner midpoint (100, 100), so mixing it with the corners of
  // the other eye would visibly move the box. Centres count only as a pair.
  half.SetPoint("left_eye_center", Point2Df{0, 0});
  r = Rect();
  ASSERT_EQ(half.GetFaceRect(&r, 0), 0);
  ExpectRect(r, 70, 70, 100, 100);
  EXPECT_EQ(half.GetEyeDistance(&d, false), -3403);

  FacialLandmarks noMouth = corners;
  noMouth.RemovePoint("mouth_right");
  // The points are looked up before the mode is considered: mode 6, which succeeds on a complete
  // set below, fails here, and so does mode 0, whose formula does not use the mouth.
  for (int mode = 0; mode <= 6; ++mode) EXPECT_EQ(noMouth.GetFaceRect(&r, mode), -3403) << mode;
  // The mouth is required even when only the distance between the eyes is asked for.
  EXPECT_EQ(noMouth.GetEyeDistance(&d, false), -3403);

  FacialLandmarks noCorner = corners;
  noCorner.RemovePoint("right_eye_right");
  EXPECT_EQ(noCorner.GetFaceRect(&r, 0), -3403);

  // Four different values, so that any write to the box by an unknown mode would show.
  r = Rect(1, 2, 3, 4);
  EXPECT_EQ(corners.GetFaceRect(&r, 6), 0);
  ExpectRect(r, 1, 2, 3, 4);
  EXPECT_EQ(corners.GetFaceRect(&r, -1), 0);
  ExpectRect(r, 1, 2, 3, 4);
}

TEST(FacialLandmarksFaceRect, EyeDistanceAndEyeToMouthHeight) {
  const FacialLandmarks level = FaceSet({100, 100}, {140, 100}, {105, 150}, {135, 150});
  double d = 0;
  ASSERT_EQ(level.GetEyeDistance(&d, false), 0);
  EXPECT_DOUBLE_EQ(d, 40.0);
  ASSERT_EQ(level.GetEyeDistance(&d, true), 0);
  EXPECT_NEAR(d, 0.9346 * 50, 1e-9);
  // Tilted: the height is measured perpendicular to the eye line.
  const FacialLandmarks tilted = FaceSet({100, 100}, {130, 140}, {75, 150}, {87, 166});
  ASSERT_EQ(tilted.GetEyeDistance(&d, false), 0);
  EXPECT_NEAR(d, 50.0, 1e-9);
  // The eye line runs along (0.6, 0.8) and Mm - E = (-34, 38), so the perpendicular part is 34 *
  // 0.8 + 38 * 0.6 = 50. The straight distance from E to Mm would be 50.99 and fail.
  ASSERT_EQ(tilted.GetEyeDistance(&d, true), 0);
  EXPECT_NEAR(d, 0.9346 * 50, 1e-9);
}

TEST(FacialLandmarksGeometry, FlipMirrorsPointsNamesAndBox) {
  FacialLandmarks set;
  set.SetPoint("left_eye_left", Point2Df{10, 5});
  set.SetPoint("right_eye_right", Point2Df{80, 6});
  set.SetPoint("mouth_left", Point2Df{30, 50});  // partner absent
  set.SetPoint("nose_center", Point2Df{45, 30});  // not in the table
  set.mPointTypes["mouth_left"] = 7;
  set.mFaceRect = Rect(10, 3, 20, 40);
  const FacialLandmarks original = set;

  // A point at x moves to 100 - 1 - x, so 10 becomes 89. The box is mirrored at its right edge: 10
  // + 20 = 30 goes to 69, which is the new left edge, while y and the size stay.
  ASSERT_EQ(set.FlipHorizontally(100), 0);
  ExpectPoint(set, "right_eye_right", 89, 5);
  ExpectPoint(set, "left_eye_left", 19, 6);
  // With no partner to swap with, the point still takes the partner's name and its type moves
  // along; the old name disappears.
  ExpectPoint(set, "mouth_right", 69, 50);
  ExpectPoint(set, "nose_center", 54, 30);
  Point2Df p{0.0, 0.0};
  EXPECT_EQ(set.GetPoint("mouth_left", &p), -3403);
  EXPECT_EQ(set.mPointTypes, (std::map<std::string, int>{{"mouth_right", 7}}));
  ExpectRect(set.mFaceRect, 69, 3, 20, 40);
  // Flipping rebuilds the point list, which had never been filled for this set.
  EXPECT_FALSE(set.mPointListDirty);
  EXPECT_EQ(set.mPointList.size(), 4u);

  // Mirroring twice must restore the set, since 99 - (99 - x) = x; names, types and box return as
  // well.
  ASSERT_EQ(set.FlipHorizontally(100), 0);
  ASSERT_EQ(set.GetPointCount(), original.GetPointCount());
  for (const auto& [name, point] : original.mPoints) ExpectPoint(set, name, point.x, point.y);
  EXPECT_EQ(set.mPointTypes, original.mPointTypes);
  ExpectRect(set.mFaceRect, 10, 3, 20, 40);
}

TEST(FacialLandmarksGeometry, RotateAndShift) {
  FacialLandmarks set;
  set.SetPoint("chin", Point2Df{2, 1});
  set.mFaceRect = Rect(5, 5, 10, 10);
  set.UpdatePointList();
  // The offset from the centre is (1, 0) and a quarter turn makes it (0, 1), so positive angles
  // turn the x axis towards the y axis and the point lands on (1, 2).
  ASSERT_EQ(set.Rotate(kPi / 2, 1, 1), 0);
  ExpectPoint(set, "chin", 1, 2);
  EXPECT_EQ(set.mPointList[0].x, 2);  // the list is not rotated
  ExpectRect(set.mFaceRect, 5, 5, 10, 10);

  // Points and list are shifted separately: the rotated point (1, 2) becomes (0, 1), and the
  // unrotated list entry (2, 1) becomes (1, 0).
  ASSERT_EQ(set.ShiftOrigin(Point2Df{1, 1}), 0);
  ExpectPoint(set, "chin", 0, 1);
  EXPECT_EQ(set.mPointList[0].x, 1);
  EXPECT_EQ(set.mPointList[0].y, 0);
  ExpectRect(set.mFaceRect, 5, 5, 10, 10);
}

TEST(FacialLandmarksJson, WrittenForm) {
  FacialLandmarks set;
  set.mFaceType = "front";
  set.SetPoint("chin", Point2Df{1.5, 2.5});
  set.SetPoint("mouth_left", Point2Df{3, 4});
  set.mPointTypes["chin"] = 2;
  set.mPointTypes["cheek"] = 5;  // a type without a point is not written
  set.mFaceRect = Rect(-1, 2, 30, 40);
  Json::Value json;
  ASSERT_EQ(set.ToJson(json), 0);
  // Member names come back sorted by byte value, where the capital T precedes the underscore;
  // hence "faceType" stands before "face_rect".
  EXPECT_EQ(json.getMemberNames(),
            (std::vector<std::string>{"chin", "faceType", "face_rect", "mouth_left"}));
  EXPECT_EQ(json["faceType"], "front");
  EXPECT_EQ(json["chin"]["x"], 1.5);
  EXPECT_EQ(json["chin"]["y"], 2.5);
  EXPECT_EQ(json["chin"]["score"], 1.0);
  EXPECT_EQ(json["chin"]["type"], 2);
  EXPECT_FALSE(json["mouth_left"].isMember("type"));
  EXPECT_EQ(json["face_rect"]["x"], -1);
  // The sizes are written as unsigned numbers. Json::Value compares the kind as well as the
  // number, so a plain 30 would not be equal.
  EXPECT_EQ(json["face_rect"]["w"], 30u);
  EXPECT_EQ(json["face_rect"]["h"], 40u);

  FacialLandmarks back;
  ASSERT_EQ(back.FromJson(json), 0);
  EXPECT_EQ(back.mFaceType, "front");
  ExpectPoint(back, "chin", 1.5, 2.5);
  ExpectPoint(back, "mouth_left", 3, 4);
  ExpectRect(back.mFaceRect, -1, 2, 30, 40);
  EXPECT_FALSE(back.mPointListDirty);
  EXPECT_EQ(back.mPointList.size(), 2u);
}

TEST(FacialLandmarksJson, ReadingAddsToTheSet) {
  FacialLandmarks set;
  set.SetPoint("chin", Point2Df{1, 1});
  set.mFaceRect = Rect(1, 1, 1, 1);
  Json::Value json;
  json["nose_center"]["x"] = 4;
  json["nose_center"]["y"] = 5;
  json["nose_center"]["type"] = 1;
  json["nose_center"]["detectionError"] = false;
  // An unknown name is passed over without looking at its members; for a landmark, the absent "y"
  // would be an error.
  json["not_a_landmark"]["x"] = 9;
  ASSERT_EQ(set.FromJson(json), 0);
  ExpectPoint(set, "chin", 1, 1);
  ExpectPoint(set, "nose_center", 4, 5);
  EXPECT_EQ(set.GetPointCount(), 2u);
  // The "type" of nose_center was accepted by the reader but is not stored.
  EXPECT_TRUE(set.mPointTypes.empty());
  ExpectRect(set.mFaceRect, 0, 0, 0, 0);  // no "face_rect": zero

  // Fractions are cut towards zero, so 10.7 becomes 10 and -3.5 becomes -3, not -4.
  json["face_rect"]["x"] = 10.7;
  json["face_rect"]["y"] = -3.5;
  json["face_rect"]["w"] = 20.9;
  json["face_rect"]["h"] = 4;
  ASSERT_EQ(set.FromJson(json), 0);
  ExpectRect(set.mFaceRect, 10, -3, 20, 4);
}

TEST(FacialLandmarksJson, SkippedEmptyAndBadSets) {
  FacialLandmarks set;
  set.SetPoint("chin", Point2Df{1, 1});
  set.mFaceRect = Rect(1, 2, 3, 4);
  Json::Value skip;
  skip["faceType"] = "skip";
  skip["nose_center"]["x"] = 4;
  skip["nose_center"]["y"] = 5;
  // The face type is stored before the set is given up, while the points and the box are left
  // untouched.
  EXPECT_EQ(set.FromJson(skip), 10000);
  EXPECT_EQ(set.mFaceType, "skip");
  EXPECT_EQ(set.GetPointCount(), 1u);
  ExpectRect(set.mFaceRect, 1, 2, 3, 4);

  FacialLandmarks empty;
  // An empty object and null both count as a set without landmarks. The status is positive, so
  // callers that test for a negative value accept it.
  EXPECT_EQ(empty.FromJson(Json::Value(Json::objectValue)), 10000);
  EXPECT_EQ(empty.FromJson(Json::Value()), 10000);
  EXPECT_FALSE(empty.mPointListDirty);

  struct BadCase {
    const char* text;
    int status;
  };
  // A value of the wrong kind gives -10309 and an absent required member -10302. Numbers that do
  // not fit count as wrong values too: -1 as a width and 1e30 as a coordinate.
  const BadCase cases[] = {
      {R"({"chin": {"x": "one", "y": 2}})", -10309},
      {R"({"chin": {"x": 1, "y": [2]}})", -10309},
      {R"({"chin": {"x": 1, "y": 2, "type": "a"}})", -10309},
      {R"({"chin": {"x": 1}})", -10302},
      {R"({"chin": {"x": 1, "y": 2}, "face_rect": {"x": 1, "y": 2, "w": -1, "h": 2}})", -10309},
      {R"({"chin": {"x": 1, "y": 2}, "face_rect": {"x": 1e30, "y": 2, "w": 1, "h": 2}})", -10309},
      {R"({"chin": {"x": 1, "y": 2}, "face_rect": {"x": "1", "y": 2, "w": 1, "h": 2}})", -10309},
      {R"({"chin": {"x": 1, "y": 2}, "face_rect": {"x": 1, "y": 2, "w": 1}})", -10302},
      {R"({"faceType": {}})", -10309},
  };
  for (const BadCase& c : cases) {
    FacialLandmarks target;
    EXPECT_EQ(target.FromJson(test::ParseJson(c.text)), c.status) << c.text;
  }
}

TEST(FacialLandmarksJson, LoadFromFile) {
  test::TempDir dir;
  FacialLandmarks set;
  EXPECT_EQ(set.LoadFromFile(""), -10004);
  const std::string missing = dir.File("missing.json");
  EXPECT_EQ(set.LoadFromFile(missing), -10004);
  // The path is recorded even though the file could not be opened.
  EXPECT_EQ(set.mFilePath, missing);

  const std::string good = dir.Write("set.json", R"({"chin": {"x": 1, "y": 2, "score": 1.0}})");
  ASSERT_EQ(set.LoadFromFile(good), 0);
  EXPECT_EQ(set.mFilePath, good);
  ExpectPoint(set, "chin", 1, 2);

  // A file that opens but does not parse has its own status, distinct from the -10004 of a file
  // that cannot be opened.
  EXPECT_EQ(set.LoadFromFile(dir.Write("bad.json", "{ not json")), -10300);
  EXPECT_EQ(set.LoadFromFile(dir.Write("skip.json", R"({"faceType": "skip"})")), 10000);
}

TEST(FacialLandmarksValue, CopyCopiesAndMoveTransfers) {
  FacialLandmarks set = FaceSet({1, 2}, {3, 4}, {5, 6}, {7, 8});
  set.mDescription = "d";
  set.mPointsById[3] = Point2Df{9, 9};
  set.mExtraTypes["e"] = 1;
  set.UpdatePointList();

  FacialLandmarks copy(set);
  EXPECT_EQ(copy.mPoints.size(), 4u);
  EXPECT_EQ(copy.mDescription, "d");
  EXPECT_EQ(copy.mPointsById[3].x, 9);
  EXPECT_EQ(copy.mExtraTypes.at("e"), 1);
  EXPECT_EQ(copy.mPointList.size(), 4u);
  // Adding a point to the copy must leave the source at four points, so the maps are not shared.
  copy.SetPoint("chin", Point2Df{0, 0});
  EXPECT_EQ(set.GetPointCount(), 4u);

  // Moving a std::map hands over its nodes, so the address of the first point stays the same; a
  // copy would allocate new nodes. This fails if the class loses its move constructor, for
  // instance through a user-declared destructor.
  const Point2Df* node = &set.mPoints.begin()->second;
  FacialLandmarks moved(std::move(set));
  EXPECT_EQ(&moved.mPoints.begin()->second, node);
}

}  // namespace
}  // namespace face
}  // namespace tavri
