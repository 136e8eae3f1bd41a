#include "testsupport/attribute_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/lbp.h"

namespace tavri {
namespace test {
namespace {

Point2Df Along(const Point2Df& origin, const Point2Df& direction, double distance) {
  return {origin.x + distance * direction.x, origin.y + distance * direction.y};
}

}  // namespace

SyntheticFace::SyntheticFace(const SyntheticFaceRecipe& recipe) : mRecipe(recipe) {
  EXPECT_EQ(mFrame.Create(recipe.frameWidth, recipe.frameHeight, 1), 0);
  FillAll(Fill::kFlat, 128);
  const Point2Df u{std::cos(recipe.tilt), std::sin(recipe.tilt)};  // along the eye line
  const Point2Df n{-u.y, u.x};                                // down the face
  const Point2Df leftEye = Along(recipe.eyesMidpoint, u, -recipe.eyeDistance / 2);
  const Point2Df rightEye = Along(recipe.eyesMidpoint, u, recipe.eyeDistance / 2);
  const Point2Df mouth = Along(recipe.eyesMidpoint, n, recipe.mouthDrop);
  face::FacialLandmarks& lm = Landmarks();
  lm.SetPoint("left_eye_center", leftEye);
  lm.SetPoint("right_eye_center", rightEye);
  lm.SetPoint("left_eye_left", Along(leftEye, u, -recipe.eyeWidth / 2));
  lm.SetPoint("left_eye_right", Along(leftEye, u, recipe.eyeWidth / 2));
  lm.SetPoint("right_eye_left", Along(rightEye, u, -recipe.eyeWidth / 2));
  lm.SetPoint("right_eye_right", Along(rightEye, u, recipe.eyeWidth / 2));
  lm.SetPoint("mouth_left", Along(mouth, u, -recipe.mouthWidth / 2));
  lm.SetPoint("mouth_right", Along(mouth, u, recipe.mouthWidth / 2));
  lm.SetPoint("mouth_top_lip_down", Along(mouth, n, -recipe.lipGap / 2));
  lm.SetPoint("mouth_bottom_lip_up", Along(mouth, n, recipe.lipGap / 2));
  mFace.mFaceAlign.mEnabled = true;
  mFace.mFaceDet.mEnabled = true;
  mFace.mFaceDet.mDetRect = Rect(0, 0, recipe.frameWidth, recipe.frameHeight);
}

Point2Df SyntheticFace::Point(const std::string& name) const {
  Point2Df point;
  EXPECT_EQ(mFace.mFaceAlign.mLandmarks.GetPoint(name, &point), 0) << name;
  return point;
}

void SyntheticFace::SetCoordinate(const std::string& name, bool onX, double value) {
  Point2Df point = Point(name);
  (onX ? point.x : point.y) = value;
  Landmarks().SetPoint(name, point);
}

void SyntheticFace::FillAll(test::Fill fill, uint8_t value, uint32_t seed) {
  const double w = mRecipe.frameWidth, h = mRecipe.frameHeight;
  Paint({w / 2, h / 2}, 2 * (w + h), 2 * (w + h), fill, value, seed);
}

void SyntheticFace::Paint(const Point2Df& center, double width, double height, test::Fill fill,
                          uint8_t value, uint32_t seed) {
  std::mt19937 noise(seed);
  const double c = std::cos(mRecipe.tilt), s = std::sin(mRecipe.tilt);
  unsigned char* pixels = mFrame.GetData();
  for (unsigned y = 0; y < mRecipe.frameHeight; ++y) {
    for (unsigned x = 0; x < mRecipe.frameWidth; ++x) {
      const double px = x + 0.5 - center.x, py = y + 0.5 - center.y;
      const double along = px * c + py * s;    // towards the face's right
      const double across = -px * s + py * c;  // down the face
      if (!(std::fabs(along) < width / 2 && std::fabs(across) < height / 2)) continue;
      double v = value;
      switch (fill) {
        case Fill::kFlat:
          break;
        case Fill::kNoise:
          v = double(noise() & 0xFF);
          break;
        case Fill::kBrighterToRight:
          v = 128 + 4 * along;
          break;
        case Fill::kBrighterToLeft:
          v = 128 - 4 * along;
          break;
      }
      pixels[size_t(y) * mRecipe.frameWidth + x] = (unsigned char)std::min(255.0, std::max(0.0, std::floor(v)));
    }
  }
}

Point2Df SyntheticFace::EyeCenter(face::EyeSide side) const {
  const bool left = side == face::EyeSide::kLeft;
  const Point2Df a = Point(left ? "left_eye_left" : "right_eye_left");
  const Point2Df b = Point(left ? "left_eye_right" : "right_eye_right");
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

Point2Df SyntheticFace::MouthPatchCenter(double k) const {
  const Point2Df l = Point("mouth_left"), r = Point("mouth_right");
  const double f = l.GetDistance(r);
  return {(l.x + r.x) / 2, (l.y + r.y) / 2 + (0.5 - k) * f};
}

int BrighterToRightBin() {
  LbpParam param;
  param.mRadius = 1;
  param.mPointNumber = 8;
  param.mUniform = true;
  Lbp lbp;
  EXPECT_EQ(lbp.Init(param), 0);
  return int(lbp.UniformBin(1 + 2 + 128));
}

std::string WriteOneWeightSvm(const TempDir& dir, const std::string& name, int bin, double rho) {
  EXPECT_EQ(WriteOneWeightSvm(dir.Path(), name, bin, rho), 0) << dir.File(name);
  return name;
}

std::string ClassifierJson(const TempDir& dir, const std::string& modelFile, int rectWidth,
                           int rectHeight, const std::string& extraJson) {
  return ClassifierJson(dir.Path(), modelFile, rectWidth, rectHeight, extraJson);
}

bool LoggedError(const LogCapture& log, const std::string& sourceFile, const std::string& message) {
  const std::string head = sourceFile + ":";
  const std::string tail = " " + message + "\n";
  for (const LogEntry& entry : log.Entries()) {
    const std::string& t = entry.text;
    if (entry.priority == 6 && entry.tag == "native" && t.size() > head.size() + tail.size() &&
        t.compare(0, head.size(), head) == 0 && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace test
}  // namespace tavri
