/*
 * Runs face and box lists built by hand through the suppression and compares groups,
 * representatives and merged boxes with values worked out beforehand. The tests on whole faces go
 * through NonMaximumSuppression, so they also cover the copying of the best face, the refusal
 * codes and an output list that is the input. The tests on NmsBoxSet call Cluster directly, since
 * the group numbers of the single boxes can be seen there. Scores and mDetType serve as marks that
 * tell which input face a result came from.
 */
#include "face/algorithm/detalign/non_maximum_suppression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/json_text.h"

namespace tavri {
namespace face {
namespace {

using test::ParseJson;

// The detection part is enabled here, and a test that needs it off clears the flag afterwards. The
// alignment part can be left out at once, because score type 0 has to work without it.
FaceResult Face(const Rect& box, double detScore, double alignConfidence = 0.0,
                bool aligned = true) {
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = box;
  face.mFaceDet.mDetScore = detScore;
  face.mFaceAlign.mEnabled = aligned;
  face.mFaceAlign.mAlignConfidence = alignConfidence;
  return face;
}

// The default overlap of 0.2 lies far below the ratio of two 100 x 100 boxes shifted by 10 pixels,
// 90 * 100 / 10000 = 0.9, so such a pair merges in mode 1.
NmsParam Param(int mode, double overlap = 0.2, int scoreType = 0) {
  NmsParam param;
  param.mMode = mode;
  param.mOverlap = overlap;
  param.mScoreType = scoreType;
  return param;
}

TEST(NonMaximumSuppression, MergesTwoFacesIntoTheExpWeightedMean) {
  // x = trunc((e^2 * 10 + e^1 * 0) / (e^2 + e^1) + 0.5) = 7,
  // width = trunc((e^2 * 110 + e^1 * 100) / (e^2 + e^1) + 0.5) - 7 = 100.
  std::vector<FaceResult> faces = {Face({0, 0, 100, 100}, 1.0), Face({10, 0, 100, 100}, 2.0)};
  faces[1].mFaceDet.mDetType = 7;
  std::vector<FaceResult> out;
  ASSERT_EQ(NonMaximumSuppression(faces, Param(1), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mFaceDet.mDetRect, Rect(7, 0, 100, 100));
  EXPECT_EQ(out[0].mFaceDet.mDetScore, 2.0);
  EXPECT_EQ(out[0].mFaceDet.mDetType, 7);  // a copy of the better face
}

TEST(NonMaximumSuppression, EmptyInputGivesAnEmptyList) {
  // The list starts with one face, so an empty list afterwards proves that the call replaced the
  // old content.
  std::vector<FaceResult> out = {Face({0, 0, 1, 1}, 0)};
  EXPECT_EQ(NonMaximumSuppression({}, Param(1), &out), 0);
  EXPECT_TRUE(out.empty());
}

// Box 0 at (0, 0, 100, 100), box 1 at (10, 0, 100, 100), mode 1: one group.
// Scores whose exponentials overflow or underflow give the same mean as
// their difference does; a NaN score cannot be weighed and leaves the best
// box as it is.
TEST(NonMaximumSuppression, ExtremeScoresStillGiveAFiniteMean) {
  // The two NaN rows put the NaN on either side: the face with score 1.0 has to lead from both
  // positions, so a NaN score must rank behind a number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double score0, score1;
    Rect box;
    int keptIndex;
  };
  // For -1000 and -999 face 1 leads with weight 1 and face 0 counts e^-1: x = 10 / 1.368 = 7.31
  // and the right edge is (110 + 36.8) / 1.368 = 107.31, so x is 7 and the width 100. For 800 and
  // 0 the weight e^-800 is below the smallest double, so box 0 comes out as it went in.
  const Case cases[] = {
      {1.0, 2.0, {7, 0, 100, 100}, 1},
      // 10 e^-1 / (1 + e^-1) = 2.69; (100 + 110 e^-1) / (1 + e^-1) = 102.69.
      {1000.0, 999.0, {3, 0, 100, 100}, 0},
      {-1000.0, -999.0, {7, 0, 100, 100}, 1},
      {-1000.0, -1001.0, {3, 0, 100, 100}, 0},
      {800.0, 0.0, {0, 0, 100, 100}, 0},
      {nan, 1.0, {10, 0, 100, 100}, 1},
      {1.0, nan, {0, 0, 100, 100}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.score0 << ", " << c.score1);
    std::vector<FaceResult> faces = {Face({0, 0, 100, 100}, c.score0),
                                     Face({10, 0, 100, 100}, c.score1)};
    // Marks the face that has to be copied; the other one keeps its default type, so the 9 cannot
    // come from it.
    faces[size_t(c.keptIndex)].mFaceDet.mDetType = 9;
    std::vector<FaceResult> out;
    ASSERT_EQ(NonMaximumSuppression(faces, Param(1), &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mFaceDet.mDetRect, c.box);
    EXPECT_EQ(out[0].mFaceDet.mDetType, 9);
  }
}

// Nested, shifted and disjoint boxes at overlap 0.4:
//   0 Z (105, 105, 0, 10)    no area
//   1 A (100, 100, 100, 100)
//   2 B (125, 125, 20, 20)   inside A: own ratio 1, A's ratio 0.04
//   3 C (150, 100, 100, 100) half of A: both ratios 0.5, IoU 1/3
//   4 D (400, 400, 50, 50)   apart from all
//   5 E (50, 50, 200, 200)   holds A: own ratio 0.25, A's ratio 1
//   6 F (110, 100, 100, 100) A shifted: ratios 0.9, IoU 0.82
// Scores fall from Z to F, so A leads the groups it is in.
TEST(NmsBoxSet, GroupsNestedShiftedAndDisjointBoxesByMode) {
  const std::vector<Rect> boxes = {{105, 105, 0, 10},   {100, 100, 100, 100}, {125, 125, 20, 20},
                                   {150, 100, 100, 100}, {400, 400, 50, 50},   {50, 50, 200, 200},
                                   {110, 100, 100, 100}};
  struct Case {
    int mode;
    std::vector<int> groups;           // per box
    std::vector<int> representatives;  // box index of each group's first box
  };
  // In mode 2, E covers too little of itself with A (0.25) and opens group 2. F lies wholly inside
  // E as well, but it is tested against A first and joins group 0, which shows that the earliest
  // match wins. In mode 3, B covers just 0.04 of A and opens group 1, while E covers the whole of
  // A and joins it.
  const Case cases[] = {
      {0, {-1, 0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}},
      {1, {-1, 0, 0, 0, 1, 0, 0}, {1, 4}},
      {2, {-1, 0, 0, 0, 1, 2, 0}, {1, 4, 5}},
      {3, {-1, 0, 1, 0, 2, 0, 0}, {1, 2, 4}},
      {4, {-1, 0, 1, 2, 3, 4, 0}, {1, 2, 3, 4, 5}},
      {7, {-1, 0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    NmsBoxSet set;
    // Falling scores make the order of processing equal to the list order, so the expected group
    // numbers can be read off from left to right.
    for (size_t i = 0; i < boxes.size(); ++i) set.mBoxes.push_back({boxes[i], 10.0 - i, int(i)});
    std::vector<NmsBox> out;
    ASSERT_EQ(set.Cluster(Param(c.mode, 0.4), &out), 0);
    EXPECT_EQ(set.mGroups, c.groups);
    ASSERT_EQ(out.size(), c.representatives.size());
    for (size_t g = 0; g < out.size(); ++g) {
      const size_t first = size_t(c.representatives[g]);
      EXPECT_EQ(out[g].mIndex, int(first));
      EXPECT_EQ(out[g].mScore, 10.0 - first);
      // A lone box keeps its own box.
      if (std::count(c.groups.begin(), c.groups.end(), int(g)) == 1) {
        EXPECT_EQ(out[g].mBox, boxes[first]);
      }
    }
  }
}

// A stable order matters for repeatable results: scores 1, 3, 1, 3 have to give 1, 3, 0, 2, with
// equal scores in list order.
TEST(NmsBoxSet, EqualScoresKeepTheInputOrder) {
  NmsBoxSet set;
  set.mBoxes = {{{0, 0, 10, 10}, 1.0, 0}, {{100, 0, 10, 10}, 3.0, 1},
                {{200, 0, 10, 10}, 1.0, 2}, {{300, 0, 10, 10}, 3.0, 3}};
  std::vector<NmsBox> out;
  ASSERT_EQ(set.Cluster(Param(0), &out), 0);
  std::vector<int> order;
  for (const NmsBox& b : out) order.push_back(b.mIndex);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));

  // Two equal boxes of equal score: the first in the list leads the group.
  set.mBoxes = {{{0, 0, 10, 10}, 1.0, 0}, {{0, 0, 10, 10}, 1.0, 1}};
  // The set and the output list are used a second time, so the four groups of the first call must
  // not linger.
  ASSERT_EQ(set.Cluster(Param(1), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mIndex, 0);
  EXPECT_EQ(out[0].mBox, Rect(0, 0, 10, 10));
}

// Neighbouring ranks overlap by 8 x 8 of 100 pixels, a ratio of 0.64 that would merge them in mode
// 1, so three results show that mode 0 ignores the overlap.
TEST(NonMaximumSuppression, ModeZeroKeepsEveryFaceOrderedByScore) {
  const std::vector<FaceResult> faces = {Face({0, 0, 10, 10}, 1.0), Face({2, 2, 10, 10}, 3.0),
                                         Face({4, 4, 10, 10}, 2.0)};
  std::vector<FaceResult> out;
  ASSERT_EQ(NonMaximumSuppression(faces, NmsParam(), &out), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].mFaceDet.mDetRect, Rect(2, 2, 10, 10));
  EXPECT_EQ(out[1].mFaceDet.mDetRect, Rect(4, 4, 10, 10));
  EXPECT_EQ(out[2].mFaceDet.mDetRect, Rect(0, 0, 10, 10));
}

// The boxes overlap by 0.96 and form one group in both calls, so the score type alone decides
// which face is copied. With type 1 the result carries face 1's detection score of 1.0, although
// face 0 has 5.0.
TEST(NonMaximumSuppression, AlignmentScoresOrderTheFacesForScoreTypeOne) {
  // Detection scores favour face 0, alignment confidences face 1.
  std::vector<FaceResult> faces = {Face({0, 0, 100, 100}, 5.0, -3.0),
                                   Face({4, 0, 100, 100}, 1.0, 2.0)};
  std::vector<FaceResult> out;
  ASSERT_EQ(NonMaximumSuppression(faces, Param(1, 0.2, 1), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mFaceAlign.mAlignConfidence, 2.0);
  EXPECT_EQ(out[0].mFaceDet.mDetScore, 1.0);
  ASSERT_EQ(NonMaximumSuppression(faces, Param(1, 0.2, 0), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mFaceDet.mDetScore, 5.0);
}

// Face 0 stays complete and just face 1 loses parts, so a single incomplete face is enough for the
// refusal. Score type 1 needs the detection part too, and an unknown type returns 0 even for a
// face without either part.
TEST(NonMaximumSuppression, FacesWithoutTheNeededPartsAreRefused) {
  const FaceResult sentinel = Face({1, 2, 3, 4}, 42.0);
  struct Case {
    int scoreType;
    bool detected, aligned;
    int code;
  };
  const Case cases[] = {
      {1, true, false, -10000}, {1, false, true, -10000}, {0, false, true, -10000},
      {0, true, false, 0},      {2, true, true, 0},       {2, false, false, 0},
      {-1, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "score type " << c.scoreType << " det " << c.detected
                                    << " align " << c.aligned);
    std::vector<FaceResult> faces = {Face({0, 0, 10, 10}, 1.0), Face({1, 0, 10, 10}, 2.0)};
    faces[1].mFaceDet.mEnabled = c.detected;
    faces[1].mFaceAlign.mEnabled = c.aligned;
    std::vector<FaceResult> out = {sentinel};
    EXPECT_EQ(NonMaximumSuppression(faces, Param(1, 0.2, c.scoreType), &out), c.code);
    // The two boxes merge into one face of score 2.0 when the suppression runs. Otherwise the
    // score 42.0 must still be there, which shows that the list was left alone, after a refusal as
    // well as for an unknown score type.
    const bool suppressed = c.code == 0 && (c.scoreType == 0 || c.scoreType == 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mFaceDet.mDetScore, suppressed ? 2.0 : 42.0);
  }
}

TEST(NonMaximumSuppression, ReplacesItsOwnInputList) {
  // Input and output are the same list here, so the result must not depend on faces that have
  // already been overwritten.
  std::vector<FaceResult> faces = {Face({0, 0, 100, 100}, 1.0), Face({10, 0, 100, 100}, 2.0)};
  ASSERT_EQ(NonMaximumSuppression(faces, Param(1), &faces), 0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].mFaceDet.mDetRect, Rect(7, 0, 100, 100));
}

TEST(NmsParam, ReadsItsKeysWithDefaults) {
  NmsParam param;
  ASSERT_EQ(param.Load(ParseJson(R"({"common_path": "/m"})")), 0);
  EXPECT_EQ(param.mOverlap, 0.2);
  EXPECT_EQ(param.mMode, 0);
  EXPECT_EQ(param.mScoreType, 0);
  ASSERT_EQ(param.Load(ParseJson(R"({"overlap": 0.5, "mode": 4, "score_type": 1})")), 0);
  EXPECT_EQ(param.mOverlap, 0.5);
  EXPECT_EQ(param.mMode, 4);
  EXPECT_EQ(param.mScoreType, 1);
  for (const char* bad : {R"({"overlap": "x"})", R"({"mode": "1"})", R"({"score_type": [1]})",
                          R"({"mode": {}, "overlap": 0.3})"}) {
    // The copy starts with mode 4 instead of the default 0, so a failed load that reset the fields
    // would show.
    NmsParam loaded = param;
    EXPECT_EQ(loaded.Load(ParseJson(bad)), -10309) << bad;
    EXPECT_EQ(loaded.mMode, 4) << bad;  // unchanged
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
