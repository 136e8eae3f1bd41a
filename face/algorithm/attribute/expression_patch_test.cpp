/*
 * Runs the patch-cutting functions on synthetic faces whose eye and mouth positions are known, so
 * that the expected rectangles and pixels can be written down as numbers. Landmarks first become a
 * PatchGeometry (rectangle, final size, tilt), from which GetUprightPatch cuts the grey patch;
 * GetEyePatch and GetMouthPatch cover the whole way from landmarks to pixels. Level faces are
 * compared with the frame pixel by pixel, while a tilted face is judged by an LBP and SVM score,
 * because turning resamples the pixels. The remaining tests cover refusals: absent landmarks,
 * mouths too narrow and patches too large.
 */
#include "face/algorithm/attribute/expression_patch.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/lbp_feature_extractor.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "common/utility/input_limits.h"
#include "common/utility/status.h"
#include "testsupport/attribute_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::Fill;
using test::GreyImage;
using test::SyntheticFace;
using test::SyntheticFaceRecipe;

// Whether patch equals the frame region at (x, y), mirrored left to right when asked.
void ExpectRegion(const GreyImage& patch, const GreyImage& frame, int x, int y, bool mirrored) {
  const unsigned w = patch.GetWidth();
  for (unsigned j = 0; j < patch.GetHeight(); ++j) {
    for (unsigned i = 0; i < w; ++i) {
      // Mirroring reverses the columns only. For the right eye at x = 128 with w = 24, patch
      // column 0 reads frame column 151 and column 23 reads 128. A failed ASSERT leaves only this
      // helper, so a wrong patch reports its first bad pixel and the calling test goes on with its
      // next case.
      const unsigned fx = unsigned(x) + (mirrored ? w - 1 - i : i);
      ASSERT_EQ(patch.GetPixel(i, j, 0), frame.GetPixel(fx, unsigned(y) + j, 0))
          << "patch pixel (" << i << ", " << j << ")";
    }
  }
}

// The rectangle is 0.6 by 0.3 of the eye distance: 40 gives 24 x 12, and around the left centre
// (100, 80) that starts at (88, 74). When the floor of 6 x 3 applies, the rectangle need not stay
// centred: at distance 4 the left centre is at column 118, yet columns 117 to 122 are expected.
TEST(ExpressionPatchTest, EyePatchGeometryAndPixels) {
  struct Case {
    double eyeDistance;
    EyeSide side;
    Rect rect;           // the first rectangle
    unsigned w, h;       // the final patch
    int regionX, regionY;  // where a level patch comes from in the frame
  };
  // Eye centres at 120 -+ m/2 on row 80, corners 6 px either side.
  const Case cases[] = {
      {40.0, EyeSide::kLeft, Rect(88, 74, 24, 12), 24, 12, 88, 74},
      {40.0, EyeSide::kRight, Rect(128, 74, 24, 12), 24, 12, 128, 74},
      // The floors: the rectangle keeps 6 x 3, the patch 6 x 6 (two rows
      // above and one below the rectangle).
      {10.0, EyeSide::kLeft, Rect(112, 79, 6, 3), 6, 6, 112, 77},
      {10.0, EyeSide::kRight, Rect(122, 79, 6, 3), 6, 6, 122, 77},
      {4.0, EyeSide::kLeft, Rect(117, 79, 6, 3), 6, 6, 117, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m = " << c.eyeDistance << ", side " << int(c.side));
    SyntheticFaceRecipe recipe;
    recipe.eyeDistance = c.eyeDistance;
    SyntheticFace face(recipe);
    // Noise makes neighbouring pixels differ, so a patch shifted by one pixel or mirrored the
    // wrong way fails the comparison, which a flat frame would let through.
    face.FillAll(Fill::kNoise, 0, 7);
    PatchGeometry geometry;
    ASSERT_EQ(GetEyePatchGeometry(face.Face().mFaceAlign.mLandmarks, c.side, c.eyeDistance, &geometry), 0);
    EXPECT_EQ(geometry.rect, c.rect);
    EXPECT_EQ(geometry.width, c.w);
    EXPECT_EQ(geometry.height, c.h);
    EXPECT_EQ(geometry.tilt, 0.0);
    GreyImage patch;
    ASSERT_EQ(GetEyePatch(face.Frame(), face.Face().mFaceAlign.mLandmarks, c.side, c.eyeDistance, &patch), 0);
    ASSERT_EQ(patch.GetWidth(), c.w);
    ASSERT_EQ(patch.GetHeight(), c.h);
    ExpectRegion(patch, face.Frame(), c.regionX, c.regionY, c.side == EyeSide::kRight);
  }
}

// The patch is 4/3 of the mouth width across and one mouth width high, and its top lies k mouth
// widths above the corners' midpoint. For a width of 30 and k = 0.4 that is 40 x 30 with its
// corner at (120 - 20, 130 - 12) = (100, 118). With k = 0 the patch starts on the row of the
// corners.
TEST(ExpressionPatchTest, MouthPatchGeometryAndPixels) {
  struct Case {
    double mouthWidth;
    double k;
    Rect rect;
  };
  // Mouth corners' midpoint at (120, 130).
  const Case cases[] = {
      {30.0, 0.4, Rect(100, 118, 40, 30)},
      {30.0, 0.33333, Rect(100, 120, 40, 30)},
      {15.0, 0.0, Rect(110, 130, 20, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "f = " << c.mouthWidth << ", k = " << c.k);
    SyntheticFaceRecipe recipe;
    recipe.mouthWidth = c.mouthWidth;
    SyntheticFace face(recipe);
    face.FillAll(Fill::kNoise, 0, 11);
    PatchGeometry geometry;
    ASSERT_EQ(GetMouthPatchGeometry(face.Face().mFaceAlign.mLandmarks, c.k, &geometry), 0);
    EXPECT_EQ(geometry.rect, c.rect);
    EXPECT_EQ(geometry.width, c.rect.width);
    EXPECT_EQ(geometry.height, c.rect.height);
    GreyImage patch;
    ASSERT_EQ(GetMouthPatch(face.Frame(), face.Face().mFaceAlign.mLandmarks, c.k, &patch), 0);
    ASSERT_EQ(patch.GetWidth(), c.rect.width);
    ASSERT_EQ(patch.GetHeight(), c.rect.height);
    ExpectRegion(patch, face.Frame(), c.rect.x, c.rect.y, false);
  }
}

// The sides are rounded to whole pixels before they are checked. A width of 0.4 gives 0.53 x 0.4,
// so 1 x 0, and is refused; 0.6 gives 0.8 x 0.6, so 1 x 1, the smallest patch accepted here. NaN
// has to end in the same code as an empty patch.
TEST(ExpressionPatchTest, MouthCornersTooCloseForAPatchAreRefused) {
  struct Case {
    double mouthWidth;
    int code;
  };
  const Case cases[] = {
      {0.0, status::kInvalidValue},
      {0.4, status::kInvalidValue},  // 1 x 0 pixels
      {NAN, status::kInvalidValue},
      {0.6, status::kOk},  // 1 x 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mouthWidth);
    SyntheticFaceRecipe recipe;
    recipe.mouthWidth = c.mouthWidth;
    SyntheticFace face(recipe);
    PatchGeometry geometry;
    EXPECT_EQ(GetMouthPatchGeometry(face.Face().mFaceAlign.mLandmarks, 0.4, &geometry), c.code);
    GreyImage patch;
    if (c.code != 0) {
      EXPECT_EQ(GetMouthPatch(face.Frame(), face.Face().mFaceAlign.mLandmarks, 0.4, &patch), c.code);
    }
  }
}

TEST(ExpressionPatchTest, SquaresBeyondTheLargestSideAreRefused) {
  const unsigned kMax = limits::kMaxPatchSide;
  const SyntheticFace face;
  // Geometries made by hand reach GetUprightPatch without landmarks, so rectangle and final size
  // can be pushed over the limit separately. The tilt keeps its default.
  auto geometry = [](const Rect& rect, unsigned width, unsigned height) {
    PatchGeometry g;
    g.rect = rect;
    g.width = width;
    g.height = height;
    return g;
  };
  // Each refused row breaks the limit in one place: the second has a patch of only 8 x 1, so its
  // rectangle alone must cause the refusal, and the next two have a small rectangle with one patch
  // side too long. In the last row the pixel count does not fit into 32 bits, so a check on a
  // wrapped product could miss it.
  struct Case {
    const char* what;
    PatchGeometry geometry;
    int code;
  };
  // A rectangle w x 1 needs a square of side w (even w).
  const Case cases[] = {
      {"square of the largest side", geometry(Rect(0, 0, kMax, 1), kMax, 1), 0},
      {"square past the largest side", geometry(Rect(0, 0, kMax + 2, 1), 8, 1), status::kInvalidValue},
      {"patch wider than the largest side", geometry(Rect(0, 0, 8, 8), kMax + 1, 1), status::kInvalidValue},
      {"patch taller than the largest side", geometry(Rect(0, 0, 8, 8), 1, kMax + 1), status::kInvalidValue},
      {"rectangle of 10^18 pixels", geometry(Rect(0, 0, 1000000000u, 1000000000u), 8, 8), status::kInvalidValue},
  };
  for (const Case& c : cases) {
    GreyImage patch;
    EXPECT_EQ(GetUprightPatch(face.Frame(), c.geometry, &patch), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(patch.GetWidth(), c.geometry.width) << c.what;
      EXPECT_EQ(patch.GetHeight(), c.geometry.height) << c.what;
    }
  }

  // Landmarks far apart: an eye distance of 4000 (a square of 2682) or a
  // mouth 2000 wide (3331) is cut; ten times that is refused.
  const FacialLandmarks& landmarks = face.Face().mFaceAlign.mLandmarks;
  // The same limit seen from the landmarks, where the rectangle grows with the distance: 0.6 x
  // 4000 gives the 2400 columns expected below. A distance of 1e300 yields sides that no integer
  // type can hold, and converting such a double is undefined in C++, so the refusal has to come
  // before the conversion.
  GreyImage patch;
  EXPECT_EQ(GetEyePatch(face.Frame(), landmarks, EyeSide::kRight, 4000.0, &patch), 0);
  EXPECT_EQ(patch.GetWidth(), 2400u);
  EXPECT_EQ(GetEyePatch(face.Frame(), landmarks, EyeSide::kLeft, 40000.0, &patch), status::kInvalidValue);
  EXPECT_EQ(GetEyePatch(face.Frame(), landmarks, EyeSide::kLeft, 1e300, &patch), status::kInvalidValue);
  for (const double width : {2000.0, 20000.0, 1e300}) {
    SyntheticFaceRecipe recipe;
    recipe.mouthWidth = width;
    const SyntheticFace mouth(recipe);
    EXPECT_EQ(GetMouthPatch(mouth.Frame(), mouth.Face().mFaceAlign.mLandmarks, 0.4, &patch),
              width == 2000.0 ? 0 : status::kInvalidValue)
        << width;
  }
}

// The geometry of the left eye needs the right eye's centre as well, although the eye distance is
// passed in as a number. The result must be the code for an absent landmark, not a rectangle built
// from a default point.
TEST(ExpressionPatchTest, AbsentLandmarksAreRefused) {
  const char* eyeNames[] = {"left_eye_left", "left_eye_right", "left_eye_center", "right_eye_center"};
  for (const char* name : eyeNames) {
    SyntheticFace face;
    face.Landmarks().RemovePoint(name);
    PatchGeometry geometry;
    EXPECT_EQ(GetEyePatchGeometry(face.Face().mFaceAlign.mLandmarks, EyeSide::kLeft, 40.0, &geometry),
              status::kLandmarkNotPresent)
        << name;
  }
  for (const char* name : {"mouth_left", "mouth_right"}) {
    SyntheticFace face;
    face.Landmarks().RemovePoint(name);
    PatchGeometry geometry;
    EXPECT_EQ(GetMouthPatchGeometry(face.Face().mFaceAlign.mLandmarks, 0.4, &geometry),
              status::kLandmarkNotPresent)
        << name;
  }
}

// The flat-bin score of the left eye patch: 0.5 for a wholly flat patch.
double FlatBinScore(const GreyImage& patch) {
  // The SVM has a single weight, on the bin of flat pixels, so its score tells how much of the
  // patch is flat. The checks here are EXPECT because gtest's ASSERT returns without a value and
  // does not compile in a function that returns a double.
  test::TempDir dir;
  SVMPredictor svm;
  EXPECT_EQ(svm.Load(dir.File(test::WriteOneWeightSvm(dir, "flat.svm", test::kFlatBin, 0.5))), 0);
  JsonConfigHelper config;
  config = test::ParseJson(test::LbpConfigJson(24, 12));
  LbpFeatureExtractor extractor;
  EXPECT_EQ(extractor.Init(config), 0);
  std::vector<double> feature;
  EXPECT_EQ(extractor.Extract(patch, &feature), 0);
  return svm.Predict(feature).second;
}

TEST(ExpressionPatchTest, TiltedEyeIsTurnedUpright) {
  // The right eye centre slightly above the left one.
  SyntheticFaceRecipe recipe;
  // A tilt of -0.35 is reported as the equivalent angle from 0 up to a full turn, about 6.283 -
  // 0.35 = 5.933. The painted 28 x 16 area leaves 2 px to spare on each side of the 24 x 12 patch,
  // so that resampling at its edge still reads flat pixels.
  recipe.tilt = -0.35;
  SyntheticFace face(recipe);
  face.FillAll(Fill::kNoise, 0, 3);
  // A flat rectangle a little larger than the patch, turned with the face.
  face.Paint(face.EyeCenter(EyeSide::kLeft), 28, 16, Fill::kFlat, 90);
  const FacialLandmarks& landmarks = face.Face().mFaceAlign.mLandmarks;
  PatchGeometry geometry;
  ASSERT_EQ(GetEyePatchGeometry(landmarks, EyeSide::kLeft, 40.0, &geometry), 0);
  EXPECT_GT(geometry.tilt, 2 * kPi - 0.35 - 1e-9);
  EXPECT_LT(geometry.tilt, 2 * kPi);

  GreyImage upright, wrongWay;
  ASSERT_EQ(GetUprightPatch(face.Frame(), geometry, &upright), 0);
  // The opposite sign turns the cut away from the painted area by 0.7 in all, so noise enters the
  // patch and the score falls. Without this second cut, a patch that ignored the direction of the
  // turn might go unnoticed.
  geometry.tilt = 0.35;
  ASSERT_EQ(GetUprightPatch(face.Frame(), geometry, &wrongWay), 0);
  const double level = 0.5;  // the score of the same face held level
  const double uprightScore = FlatBinScore(upright);
  const double wrongScore = FlatBinScore(wrongWay);
  EXPECT_NEAR(uprightScore, level, 0.05);
  EXPECT_LT(wrongScore, uprightScore - 0.2) << "upright " << uprightScore << ", wrong way " << wrongScore;
}

}  // namespace
}  // namespace face
}  // namespace tavri
