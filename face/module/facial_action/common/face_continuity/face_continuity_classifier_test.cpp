/*
 * Checks the three face continuity classifiers on synthetic faces and images whose expected scores
 * can be worked out by hand. Faces come from a recipe with a box, a status, angles and switches
 * for detection and alignment, or from SquareFace, which reduces the landmarks to two corners. The
 * box and pose tests run tables of face pairs through Classify. The colour tests also call
 * BuildBlockRects and ComputeBlockHistogram directly, so that a wrong score can be traced to the
 * blocks or to the bins. In the tables, result 0 means continuous, 1 discontinuous and 2
 * undecided.
 */
#include "face/module/facial_action/common/face_continuity/face_continuity_classifier.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/face_record_builder.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace module {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// A colour image whose three channels hold value(x, y).
Image Picture(unsigned w, unsigned h, const std::function<int(unsigned, unsigned)>& value) {
  // The image is planar, so channel c starts at c * w * h. value is called once per pixel and
  // channel and its result is cut to a byte, so a function should stay within 0 to 255.
  Image image(w, h, 3);
  unsigned char* data = image.GetData();
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < w; ++x) data[x + y * w + c * w * h] = (unsigned char)value(x, y);
    }
  }
  return image;
}

// ---- landmark face boxes ----

class BoxContinuityTest : public ::testing::Test {
 protected:
  // The window values 1 to 4 are there because loading requires them. Classify replaces them in
  // the classifier's own copy, while mParam keeps what was loaded.
  void SetUp() override {
    // Eye corners, mouth corners and the chin of the fixture.
    ASSERT_EQ(mParam.Load(R"({"min_overlap_ratio_threshold": 0.3, "min_area_ratio_threshold": 0.5,
        "min_face_pos_x": 1, "max_face_pos_x": 2, "min_face_pos_y": 3, "max_face_pos_y": 4,
        "landmark_ids_bound": [1, 6, 10, 11, 29]})"), 0);
    ASSERT_EQ(mClassifier.Init(nullptr, &mParam), 0);
  }

  FaceRectBasedFaceContinuityClassifierParam mParam;
  FaceRectBasedFaceContinuityClassifier mClassifier;
  // At a width of 640 the usable window runs from x = 100 to x = 540.
  const Image mFrame = Image(640, 480, 3);
};

// Varies one property at a time from a face that passes, so that each row shows a single rule
// deciding. The score is the overlap in every row, including those where another rule gives the
// result.
TEST_F(BoxContinuityTest, OverlapAreaAndUsableWindowDecide) {
  struct Case {
    const char* what;
    test::FaceRecordRecipe face1, face2;
    int result;
    double score;
  };
  test::FaceRecordRecipe inside;  // (200, 100, 100, 100): landmarks x 222..278
  test::FaceRecordRecipe nearEdge = inside;
  nearEdge.box = Rect(40, 100, 100, 100);  // landmarks from x = 62
  test::FaceRecordRecipe nearEdgeTurned = nearEdge;
  // Either angle is enough to take the face out of the frontal class, and the window binds only a
  // frontal current face.
  nearEdgeTurned.angleY = 16;
  test::FaceRecordRecipe nearEdgeRaised = nearEdge;
  nearEdgeRaised.angleX = 15;
  test::FaceRecordRecipe small = inside;
  // Shares its top left corner with the 100 x 100 box, so 3600 of 10000 pixels are common: both
  // the overlap and the area ratio are 0.36. The overlap passes its minimum of 0.3, but the area
  // ratio falls below 0.5.
  small.box = Rect(200, 100, 60, 60);
  test::FaceRecordRecipe smallSideView = small;
  // A side status puts the second face into another pose class. The area rule applies only within
  // one class, so the same 0.36 passes here.
  smallSideView.status = 1;
  test::FaceRecordRecipe away = inside;
  away.box = Rect(400, 300, 100, 100);
  test::FaceRecordRecipe nearEdgeUnaligned = nearEdge;
  // Without alignment the window rule does not take effect, although the box is as near the edge
  // as before.
  nearEdgeUnaligned.alignment = false;
  const Case cases[] = {
      {"same box inside the window", inside, inside, 0, 1.0},
      {"same box, landmarks beyond x = 100", nearEdge, nearEdge, 1, 1.0},
      {"the same turned away", nearEdgeTurned, nearEdgeTurned, 0, 1.0},
      {"the same raised", nearEdgeRaised, nearEdgeRaised, 0, 1.0},
      {"the same without alignment", nearEdgeUnaligned, nearEdgeUnaligned, 0, 1.0},
      {"area ratio 0.36", inside, small, 1, 0.36},
      {"area ratio 0.36 across pose classes", inside, smallSideView, 0, 0.36},
      {"no overlap", inside, away, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceContinuityResult out;
    ASSERT_EQ(mClassifier.Classify(mFrame, test::MakeFaceRecord(c.face1), mFrame, test::MakeFaceRecord(c.face2),
                                   &out), 0);
    EXPECT_EQ(out.result, c.result);
    EXPECT_DOUBLE_EQ(out.score, c.score);
    // This classifier reports through result and score only; detail stays null.
    EXPECT_TRUE(out.detail.isNull());
  }
}

// The usable window is recomputed from the earlier image at every call and can be read back
// through GetParam. Listed landmark ids which the face lacks count as the point (0, 0).
TEST_F(BoxContinuityTest, WindowComesFromTheFirstImageAndAnAbsentIdIsTheOrigin) {
  FaceContinuityResult out;
  const FaceResult face = test::MakeFaceRecord();
  // The second image is deliberately small. Its width of 200 would give a window from 100 to 100,
  // which the landmarks at x 222 to 278 would miss, so a continuous answer shows that the first
  // image was used.
  ASSERT_EQ(mClassifier.Classify(mFrame, face, Image(200, 100, 3), face, &out), 0);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(mClassifier.GetParam().mMinFacePosX, 100);
  EXPECT_EQ(mClassifier.GetParam().mMaxFacePosX, 540);
  EXPECT_EQ(mClassifier.GetParam().mMinFacePosY, 0);
  EXPECT_EQ(mClassifier.GetParam().mMaxFacePosY, 480);
  // A frame narrower than the two margins has no usable window.
  ASSERT_EQ(mClassifier.Classify(Image(150, 480, 3), face, mFrame, face, &out), 0);
  EXPECT_EQ(out.result, 1);

  FaceRectBasedFaceContinuityClassifierParam withAbsentId = mParam;
  // The face has no landmark 40, so the bound stretches to x = 0. That is left of 100, and a face
  // that passed before now fails.
  withAbsentId.mLandmarkIdsBound.push_back(40);
  FaceRectBasedFaceContinuityClassifier classifier;
  ASSERT_EQ(classifier.Init(nullptr, &withAbsentId), 0);
  ASSERT_EQ(classifier.Classify(mFrame, face, mFrame, face, &out), 0);
  EXPECT_EQ(out.result, 1);
}

// ---- head pose ----

TEST(PoseContinuityTest, StatusesAndAngleJumpsDecide) {
  FacePoseBasedFaceContinuityClassifierParam param;
  ASSERT_EQ(param.Load(R"({"x_max_delta_frontal": 5, "y_max_delta_frontal": 5, "z_max_delta_frontal": 1,
                          "y_min_for_side": 15})"), 0);
  FacePoseBasedFaceContinuityClassifier classifier;
  ASSERT_EQ(classifier.Init(nullptr, &param), 0);
  struct Face {
    int status;
    double angleX, angleY;
  };
  struct Case {
    Face face1, face2;
    int result;
  };
  // An x jump from 2 to 9 is 7 and too much, 2 to 6 is 4 and passes, and a y jump of exactly 5
  // already counts as a break. When a side face is involved, a frontal face at 20 or -20 is past
  // the 15 needed, while one at 10 is not, even if the side face itself stands at 40.
  const Case cases[] = {
      {{0, 2, 0}, {0, 9, 0}, 1},    {{0, 2, 0}, {0, 6, 0}, 0},   {{0, 0, 0}, {0, 0, 5}, 1},
      {{0, 0, -2}, {0, 0, 2}, 0},   {{1, 30, 0}, {1, -30, 40}, 0}, {{0, 0, 20}, {2, 0, 0}, 0},
      {{2, 0, 0}, {0, 0, -20}, 0},  {{0, 0, 10}, {2, 0, 40}, 1}, {{1, 0, 0}, {2, 0, 0}, 1},
  };
  const Image frame(4, 4, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face1.status << "/" << c.face1.angleX << "/" << c.face1.angleY << " "
                                    << c.face2.status << "/" << c.face2.angleX << "/" << c.face2.angleY);
    test::FaceRecordRecipe s1, s2;
    s1.status = c.face1.status, s1.angleX = c.face1.angleX, s1.angleY = c.face1.angleY;
    s2.status = c.face2.status, s2.angleX = c.face2.angleX, s2.angleY = c.face2.angleY;
    FaceContinuityResult out;
    ASSERT_EQ(classifier.Classify(frame, test::MakeFaceRecord(s1), frame, test::MakeFaceRecord(s2), &out), 0);
    EXPECT_EQ(out.result, c.result);
    // Exact comparison, because this classifier leaves the score at its starting 0.
    EXPECT_EQ(out.score, 0.0);
  }
  test::FaceRecordRecipe noFace;
  noFace.detection = false;
  FaceContinuityResult out;
  // Set to continuous beforehand, so that the check for 2 below proves the result is reset even
  // when the call fails.
  out.result = 0;
  EXPECT_EQ(classifier.Classify(frame, test::MakeFaceRecord(), frame, test::MakeFaceRecord(noFace), &out), -10031);
  EXPECT_EQ(out.result, 2);
}

// Init looks at the class of the parameter set and not at its content: sets that were never loaded
// are accepted if their class fits, and null is refused like a foreign class.
TEST(ContinuityInitTest, RefusesParameterSetsOfAnotherClass) {
  FacePoseBasedFaceContinuityClassifierParam pose;
  FaceRectBasedFaceContinuityClassifierParam box;
  ColorHistogramBasedFaceContinuityParam colour;
  FaceRectBasedFaceContinuityClassifier boxClassifier;
  FacePoseBasedFaceContinuityClassifier poseClassifier;
  ColorHistogramBasedFaceContinuity colourClassifier;
  EXPECT_EQ(boxClassifier.Init(nullptr, &pose), -10008);
  EXPECT_EQ(poseClassifier.Init(nullptr, &colour), -10008);
  EXPECT_EQ(colourClassifier.Init(nullptr, &box), -10008);
  EXPECT_EQ(colourClassifier.Init(nullptr, nullptr), -10008);
  FaceContinuityResult out;
  // Both earlier Init calls on this classifier failed, so it still counts as not initialized.
  EXPECT_EQ(colourClassifier.Classify(Image(8, 8, 3), test::MakeFaceRecord(), Image(8, 8, 3),
                                      test::MakeFaceRecord(), &out), -10007);
  EXPECT_EQ(boxClassifier.Init(nullptr, &box), 0);
  EXPECT_EQ(poseClassifier.Init(nullptr, &pose), 0);
  EXPECT_EQ(colourClassifier.Init(nullptr, &colour), 0);
}

// ---- colour histograms ----

std::string ColourJson(int binSize, int split, int resizedWidth, const std::string& extra = "") {
  // A full configuration in which only the tested values vary. extra is inserted just before the
  // closing brace, so it has to begin with a comma. In the mean shape, id 2 is the left eye centre
  // and id 5 the right one.
  return R"({"threshold_for_discontinuity": 0.5, "threshold_for_continuity": 0.1, "block_split_num": )" +
         std::to_string(split) + R"(, "color_bin_size": )" + std::to_string(binSize) +
         R"(, "rect_shift_ratio_for_y_rot": 0.1, "resized_width": )" + std::to_string(resizedWidth) +
         R"(, "resized_height": 7, "inner_landmark_ids": [1], "left_landmark_ids": [2, 3],
         "right_landmark_ids": [], "rect_size": 1.5, "frontal_view_landmark_ids": [2, 5],
         "side_view_landmark_ids": [5], "frontal_view_mean_shape": {"left_eye_center": {"x": 30, "y": 40},
         "right_eye_center": {"x": 70, "y": 41}})" + extra + "}";
}

// A face whose landmark bounding box is (x, y, side, side).
FaceResult SquareFace(int x, int y, int side, double angleX = 0) {
  // Throws away the recipe's landmarks and sets just two opposite corners. The box counts both end
  // pixels, hence the - 1: x = 0 and side = 20 give points at 0 and 19 and a width of 20.
  test::FaceRecordRecipe recipe;
  recipe.angleX = angleX;
  FaceResult face = test::MakeFaceRecord(recipe);
  FacialLandmarks& set = face.mFaceAlign.mLandmarks;
  set = FacialLandmarks();
  set.SetPoint("left_eye_left", Point2Df{double(x), double(y)});
  set.SetPoint("chin", Point2Df{double(x + side - 1), double(y + side - 1)});
  return face;
}

class ColourContinuityTest : public ::testing::Test {
 protected:
  // ASSERT leaves only this helper on a failure; the test that called it goes on.
  void Init(int binSize, int split, int resizedWidth) {
    ASSERT_EQ(mParam.Load(ColourJson(binSize, split, resizedWidth)), 0);
    ASSERT_EQ(mClassifier.Init(nullptr, &mParam), 0);
  }
  std::vector<float> Histogram(const Image& image, const Rect& block) {
    // EXPECT is used here because ASSERT cannot stand in a function that returns a value.
    std::vector<float> h;
    EXPECT_EQ(mClassifier.ComputeBlockHistogram(image, block, &h), 0);
    return h;
  }

  ColorHistogramBasedFaceContinuityParam mParam;
  ColorHistogramBasedFaceContinuity mClassifier;
};

// With bin size 32 there are m = 256 / 32 = 8 steps on either side of the mean, so 16 bins per
// channel and 48 in all. A pixel gives half its weight to each of two neighbouring bins, and the
// bins of a channel add up to 1.
TEST_F(ColourContinuityTest, BinsAreCentredOnTheChannelMeanAndSplitBetweenNeighbours) {
  Init(32, 1, 20);
  const std::vector<float> uniform = Histogram(Picture(20, 20, [](unsigned, unsigned) { return 100; }),
                                               Rect(0, 0, 20, 20));
  const std::vector<float> halves = Histogram(
      Picture(20, 20, [](unsigned x, unsigned) { return x < 10 ? 0 : 64; }), Rect(0, 0, 20, 20));
  ASSERT_EQ(uniform.size(), 48u);
  ASSERT_EQ(halves.size(), 48u);
  for (int channel = 0; channel < 3; ++channel) {
    for (int bin = 0; bin < 16; ++bin) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " bin " << bin);
      // A uniform channel lies exactly on its mean, so its weight is split between bins 7 and 8,
      // the two middle ones.
      EXPECT_EQ(uniform[size_t(channel * 16 + bin)], bin == 7 || bin == 8 ? 0.5f : 0.0f);
      // The mean of 0 and 64 is 32, one bin size away from either half. The dark half goes to bins
      // 6 and 7 and the bright one to 8 and 9, a quarter each.
      EXPECT_EQ(halves[size_t(channel * 16 + bin)], bin >= 6 && bin <= 9 ? 0.25f : 0.0f);
    }
  }

  // One block each: three channels of 4 x 0.25^2.
  FaceContinuityResult out;
  const FaceResult face = SquareFace(0, 0, 20);
  const Image uniformFrame = Picture(40, 40, [](unsigned, unsigned) { return 100; });
  const Image halvesFrame = Picture(40, 40, [](unsigned x, unsigned) { return x < 10 ? 0 : 64; });
  ASSERT_EQ(mClassifier.Classify(uniformFrame, face, halvesFrame, face, &out), 0);
  // The 20 x 20 box scaled by 0.9 is the block (1, 1, 18, 18): columns 1..9 and 10..18.
  EXPECT_DOUBLE_EQ(out.score, 0.75);
  // 0.75 is above the discontinuity threshold of 0.5.
  EXPECT_EQ(out.result, 1);
  ASSERT_EQ(out.detail["face1"].size(), 1u);
  EXPECT_EQ(out.detail["face1"][0]["rect"]["x"].asInt(), 1);
  EXPECT_EQ(out.detail["face1"][0]["rect"]["w"].asInt(), 18);
  EXPECT_EQ(out.detail["face2"][0]["color_hist"].size(), 48u);
  // Bin 6 of the first channel is where the dark half begins. It would be 0 for the uniform face,
  // so this also shows that the two details are not swapped.
  EXPECT_EQ(out.detail["face2"][0]["color_hist"][6].asDouble(), 0.25);
}

// Adding a constant moves the channel mean by the same amount, so the differences from the mean
// and with them the histograms stay equal.
TEST_F(ColourContinuityTest, ABrightnessShiftKeepsTheFace) {
  Init(16, 3, 10);
  // Values run from 50 to 149 here and from 70 to 169 in the brighter picture. Neither reaches
  // 255, where clipping or wrapping would change the differences.
  const Image first = Picture(120, 120, [](unsigned x, unsigned y) { return (x * 7 + y * 3) % 100 + 50; });
  const Image brighter = Picture(120, 120, [](unsigned x, unsigned y) { return (x * 7 + y * 3) % 100 + 70; });
  const Image other = Picture(120, 120, [](unsigned x, unsigned y) { return (x * x + y * 5) % 200; });
  const FaceResult face = SquareFace(10, 10, 100);
  FaceContinuityResult out;
  ASSERT_EQ(mClassifier.Classify(first, face, brighter, face, &out), 0);
  EXPECT_EQ(out.score, 0.0);
  EXPECT_EQ(out.result, 0);
  ASSERT_EQ(mClassifier.Classify(first, face, other, face, &out), 0);
  EXPECT_GT(out.score, 0.1);
  // Only continuity is ruled out: a score between the thresholds 0.1 and 0.5 would be undecided,
  // one above them discontinuous.
  EXPECT_NE(out.result, 0);
}

// Pins down the geometry and the order of the blocks, which also has to match between the two
// faces because histograms are compared index by index.
TEST_F(ColourContinuityTest, BlocksAreCutColumnByColumnFromTheShrunkLandmarkBox) {
  Init(32, 3, 27);
  std::vector<Rect> r1, r2;
  ASSERT_EQ(mClassifier.BuildBlockRects(SquareFace(0, 0, 90), SquareFace(100, 10, 90), &r1, &r2), 0);
  ASSERT_EQ(r1.size(), 9u);
  ASSERT_EQ(r2.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // A side of 90 shrinks by 0.9 to 81, which leaves a margin of 4.5, rounded to 5, and three
      // blocks of 27. The column is the outer index: entry 1 is the block below the first, at (5,
      // 32), and not the one to its right.
      EXPECT_EQ(r1[size_t(i * 3 + j)], Rect(5 + 27 * i, 5 + 27 * j, 27, 27));
      EXPECT_EQ(r2[size_t(i * 3 + j)], Rect(105 + 27 * i, 15 + 27 * j, 27, 27));
    }
  }
  // Angles 12 degrees apart: no blocks, undecided.
  FaceContinuityResult out;
  const Image frame(200, 200, 3);
  // The image and the boxes are the same for both faces, so the angle alone causes the undecided
  // answer.
  ASSERT_EQ(mClassifier.Classify(frame, SquareFace(0, 0, 90, 0), frame, SquareFace(0, 0, 90, 12), &out), 0);
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.score, 0.0);
  // Without the check the angles do not matter.
  ColorHistogramBasedFaceContinuityParam noCheck;
  ASSERT_EQ(noCheck.Load(ColourJson(32, 3, 27, R"(, "enable_check_face_pose": false)")), 0);
  ColorHistogramBasedFaceContinuity classifier;
  ASSERT_EQ(classifier.Init(nullptr, &noCheck), 0);
  ASSERT_EQ(classifier.BuildBlockRects(SquareFace(0, 0, 90, 0), SquareFace(0, 0, 90, 12), &r1, &r2), 0);
  // r1 still held nine blocks from the first call. Nine and not eighteen shows that the lists are
  // replaced, not appended to.
  EXPECT_EQ(r1.size(), 9u);
}

// When the earlier face has no detection, both lists are built from the current face. That face's
// pose picks the box: the landmark bounds for a frontal face, a shifted profile box for a turned
// one.
TEST_F(ColourContinuityTest, AFaceWithoutDetectionTakesTheBlocksOfTheCurrentFace) {
  Init(32, 1, 27);
  test::FaceRecordRecipe noFace;
  noFace.detection = false;
  struct Case {
    double angleY;
    int status;
    Rect block;
  };
  // Fixture in (200, 100, 100, 100): profile boxes (206, 106, 80) and (214, 106, 80)
  // shifted by 8 and shrunk to 72.
  const Case cases[] = {
      {0, 0, Rect(225, 133, 51, 54)},  // landmarks 222..278 x 130..190 (57 x 61) shrunk
      {25, 0, Rect(202, 110, 72, 72)},
      {0, 2, Rect(202, 110, 72, 72)},
      {-25, 0, Rect(226, 110, 72, 72)},
      {0, 1, Rect(226, 110, 72, 72)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angleY << " " << c.status);
    test::FaceRecordRecipe recipe;
    recipe.angleY = c.angleY;
    recipe.status = c.status;
    std::vector<Rect> r1, r2;
    ASSERT_EQ(mClassifier.BuildBlockRects(test::MakeFaceRecord(noFace), test::MakeFaceRecord(recipe), &r1, &r2), 0);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r2[0], c.block);
    // Equal lists show that the earlier face contributed no geometry of its own.
    EXPECT_EQ(r1, r2);
  }
}

// The detail of one call can serve as the cache of the next, since the current face then becomes
// the earlier one. An entry counts only if its whole rectangle and its length match; otherwise the
// block is computed from the image.
TEST_F(ColourContinuityTest, CachedHistogramsServeOnlyTheirOwnRectangle) {
  Init(32, 2, 20);
  const Image a = Picture(120, 120, [](unsigned x, unsigned y) { return (x * 3 + y) % 256; });
  const Image b = Picture(120, 120, [](unsigned x, unsigned y) { return (x + y * 2) % 256; });
  const Image c = Picture(120, 120, [](unsigned x, unsigned y) { return (x * y) % 256; });
  const FaceResult face = SquareFace(10, 10, 100);
  FaceContinuityResult first, fresh, cached;
  ASSERT_EQ(mClassifier.Classify(a, face, b, face, &first), 0);
  ASSERT_EQ(mClassifier.Classify(b, face, c, face, &fresh), 0);
  FaceResult withCache = face;
  // The list of blocks goes under "color_hist" within "color_histogram". Each element again has a
  // "color_hist" of its own, which holds the bins.
  withCache.mAdditionalInfoSet["color_histogram"]["color_hist"] = first.detail["face2"];
  // The cached histograms are b's: the image passed with them is not read.
  ASSERT_EQ(mClassifier.Classify(Image(120, 120, 3), withCache, c, face, &cached), 0);
  EXPECT_EQ(cached.score, fresh.score);
  EXPECT_EQ(cached.detail, fresh.detail);

  // Another size at the same corner, or another length, is computed afresh.
  Json::Value& blocks = withCache.mAdditionalInfoSet["color_histogram"]["color_hist"];
  // The corner still matches but the width does not, so the lookup by rectangle misses. Block 1
  // keeps its rectangle, but 10 values are not the 48 needed at bin size 32.
  blocks[0]["rect"]["w"] = blocks[0]["rect"]["w"].asInt() + 1;
  blocks[1]["color_hist"].resize(10);
  ASSERT_EQ(mClassifier.Classify(Image(120, 120, 3), withCache, c, face, &cached), 0);
  // The recomputed blocks come from the image passed in, which is not b, so they differ from the
  // fresh ones. Block 2 was left alone and still comes from the cache.
  EXPECT_NE(cached.detail["face1"][0], fresh.detail["face1"][0]);
  EXPECT_NE(cached.detail["face1"][1], fresh.detail["face1"][1]);
  EXPECT_EQ(cached.detail["face1"][2], fresh.detail["face1"][2]);

  test::LogCapture log;
  blocks[3].removeMember("rect");
  // The code for an absent key is positive here, unlike the negative one for a value of the wrong
  // type below.
  EXPECT_EQ(mClassifier.Classify(a, withCache, c, face, &cached), 10302);
  EXPECT_TRUE(log.Contains("no such keys: rect or color_hist, your value: "));
  blocks[3] = Json::Value(Json::objectValue);
  blocks[3]["rect"] = "x";
  blocks[3]["color_hist"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(mClassifier.Classify(a, withCache, c, face, &cached), -10309);

  // Cached shares that are not finite, non-negative floats are refused.
  blocks[3] = blocks[2];
  // 1e75 is a finite double but far beyond the largest float, about 3.4e38.
  for (const double share : {1e75, -0.25}) {
    blocks[3]["color_hist"][0] = share;
    EXPECT_EQ(mClassifier.Classify(a, withCache, c, face, &cached), -10031) << share;
  }
}

// Faces that give no usable blocks are not an error: the call returns 0 with an undecided result.
// Missing alignment and too few channels do return an error code.
TEST_F(ColourContinuityTest, DegenerateBlocksAndMissingAlignmentLeaveItUndecided) {
  Init(32, 3, 20);
  const Image frame = Picture(100, 100, [](unsigned x, unsigned) { return x; });
  struct Case {
    const char* what;
    FaceResult face1, face2;
  };
  const Case cases[] = {
      {"narrower than the split", SquareFace(10, 10, 3), SquareFace(10, 10, 3)},
      {"outside the image", SquareFace(10, 10, 60), SquareFace(300, 300, 60)},
      {"one face degenerate", SquareFace(10, 10, 60), SquareFace(10, 10, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceContinuityResult out;
    // Preset to something else, so that the 0 expected below proves the reset.
    out.score = 5;
    ASSERT_EQ(mClassifier.Classify(frame, c.face1, frame, c.face2, &out), 0);
    EXPECT_EQ(out.result, 2);
    EXPECT_EQ(out.score, 0.0);
  }
  // A block ten times wider than high scales to no rows at width 20... of 1.
  ColorHistogramBasedFaceContinuityParam thin;
  // At width 1 a 40 x 4 block would be 4 / 40 = 0.1 rows high, which leaves none.
  ASSERT_EQ(thin.Load(ColourJson(32, 1, 1)), 0);
  ColorHistogramBasedFaceContinuity classifier;
  ASSERT_EQ(classifier.Init(nullptr, &thin), 0);
  // Filled beforehand to show that the output is cleared and not just left alone.
  std::vector<float> h = {1.0f};
  ASSERT_EQ(classifier.ComputeBlockHistogram(frame, Rect(0, 0, 40, 4), &h), 0);
  EXPECT_TRUE(h.empty());

  test::LogCapture log;
  FaceResult unaligned = SquareFace(10, 10, 60);
  // The landmarks are still present; the flag alone makes the face count as unaligned.
  unaligned.mFaceAlign.mEnabled = false;
  FaceContinuityResult out;
  EXPECT_EQ(mClassifier.Classify(frame, SquareFace(10, 10, 60), frame, unaligned, &out), -10031);
  EXPECT_TRUE(log.Contains("alignment is not enabled"));
  EXPECT_EQ(mClassifier.Classify(Image(100, 100, 1), SquareFace(10, 10, 60), frame, SquareFace(10, 10, 60), &out),
            -103);
}

TEST_F(ColourContinuityTest, BinsBeyondTheHistogramAreSkipped) {
  Init(10, 1, 30);  // m = 25: bins 0..49
  // Zeros with one 255: mean 0, P = round(25.5) = 26 = m + 1 would reach bin 50.
  const std::vector<float> bright = Histogram(
      Picture(30, 30, [](unsigned x, unsigned y) { return x == 3 && y == 4 ? 255 : 0; }), Rect(0, 0, 30, 30));
  // 255s with one 0: mean 255, P = -26, Q = -1.
  const std::vector<float> dark = Histogram(
      Picture(30, 30, [](unsigned x, unsigned y) { return x == 3 && y == 4 ? 0 : 255; }), Rect(0, 0, 30, 30));
  // 6m values with m = 25, that is 50 bins for each of three channels.
  ASSERT_EQ(bright.size(), 150u);
  ASSERT_EQ(dark.size(), 150u);
  // The 899 other pixels: r = 5, half to bin 24 and half to bin 25.
  const float half = 449.5f / 900.0f;
  for (size_t i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    // i % 50 is the bin within its channel, so one rule covers all three channels.
    const float expected = i % 50 == 24 || i % 50 == 25 ? half : 0.0f;
    EXPECT_EQ(bright[i], expected);
    EXPECT_EQ(dark[i], expected);
  }
}

// The limits 1 and 256 of the bin size are accepted and their neighbours 0 and 257 refused. 10
// passes too, so the size need not divide 256.
TEST(ColourContinuityParamTest, LoadChecksBinSizeSplitAndWidth) {
  struct Case {
    std::string config;
    int code;
  };
  const Case cases[] = {
      {ColourJson(0, 3, 10), -10031},   {ColourJson(257, 3, 10), -10031}, {ColourJson(1, 3, 10), 0},
      {ColourJson(10, 3, 10), 0},       {ColourJson(32, 3, 10), 0},       {ColourJson(256, 3, 10), 0},
      {ColourJson(32, 0, 10), -10031},  {ColourJson(32, 3, 0), -10031},   {ColourJson(32, 3, -2), -10031},
      {R"({"threshold_for_continuity": 0.1})", -10302},
      {ColourJson(32, 3, 10, R"(, "enable_check_face_pose": "yes")"), -10309},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // A new set for each row, so that no row depends on what an earlier one loaded.
    ColorHistogramBasedFaceContinuityParam param;
    EXPECT_EQ(param.Load(c.config), c.code);
  }
  ColorHistogramBasedFaceContinuityParam param;
  ASSERT_EQ(param.Load(ColourJson(32, 3, 10)), 0);
  EXPECT_TRUE(param.mEnableCheckFacePose);
  EXPECT_EQ(param.mResizedHeight, 7);
  ASSERT_EQ(param.mFrontalViewMeanShapePoints.size(), 2u);
  // The points follow the order of the id list: [2, 5] puts the right eye centre, with y = 41, in
  // second place. The side view list [5] has that point alone.
  EXPECT_EQ(param.mFrontalViewMeanShapePoints[1].y, 41.0);
  ASSERT_EQ(param.mSideViewMeanShapePoints.size(), 1u);
  EXPECT_EQ(param.mSideViewMeanShapePoints[0].x, 70.0);
  // An id the mean shape lacks: the landmark set's code, the set unchanged.
  std::string lacking = ColourJson(16, 2, 10);
  // Hits the side view list, the only place where "[5]" stands by itself; the frontal list reads
  // "[2, 5]".
  lacking.replace(lacking.find("[5]"), 3, "[8]");
  EXPECT_EQ(param.Load(lacking), -3403);
  // The failing text asked for bin size 16. The 32 from the earlier load shows that nothing is
  // taken over before the whole text has been accepted.
  EXPECT_EQ(param.mColorBinSize, 32);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
