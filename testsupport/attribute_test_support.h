// Fixtures of the attribute classifier tests: a synthetic face (a grey frame
// and the aligned landmarks of one face at a chosen eye distance, tilt and
// lip gap, with flat or textured regions painted under the patches), the LBP
// configuration whose rectangle is the patch size, and the one-weight SVMs
// that score those regions.
#pragma once

#include <cstdint>
#include <string>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/algorithm/attribute/expression_patch.h"
#include "face/common/face_result.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/verifier_config_writer.h"

namespace tavri {
namespace test {

using GreyImage = ImageBaseCImg<unsigned char>;

struct SyntheticFaceRecipe {
  unsigned frameWidth = 240;
  unsigned frameHeight = 200;
  Point2Df eyesMidpoint{120.0, 80.0};
  double eyeDistance = 40.0;  // between the eye centres
  double tilt = 0.0;          // radians: the direction from the left to the right eye centre
  double eyeWidth = 12.0;     // corner to corner
  double mouthDrop = 50.0;    // eyes' midpoint to the mouth corners' midpoint, across the eye line
  double mouthWidth = 30.0;   // corner to corner
  double lipGap = 0.0;        // "mouth_top_lip_down" to "mouth_bottom_lip_up"
};

// What a painted region holds: one grey value, fixed-seed noise, or a ramp
// that brightens by 4 grey levels per pixel towards the face's right (or left)
// along the eye line.
enum class Fill { kFlat, kNoise, kBrighterToRight, kBrighterToLeft };

class SyntheticFace {
 public:
  // Landmarks from recipe; the frame is flat grey 128 and the face box holds
  // the whole frame.
  explicit SyntheticFace(const SyntheticFaceRecipe& recipe = SyntheticFaceRecipe());

  const SyntheticFaceRecipe& Recipe() const { return mRecipe; }
  const GreyImage& Frame() const { return mFrame; }
  GreyImage& Frame() { return mFrame; }
  const face::FaceResult& Face() const { return mFace; }
  face::FaceResult& Face() { return mFace; }
  face::FacialLandmarks& Landmarks() { return mFace.mFaceAlign.mLandmarks; }
  // The landmark named name (the test fails when it is absent).
  Point2Df Point(const std::string& name) const;
  // Sets the x (onX) or the y of the landmark named name to value.
  void SetCoordinate(const std::string& name, bool onX, double value);

  // The whole frame.
  void FillAll(test::Fill fill, uint8_t value = 128, uint32_t seed = 1);
  // The pixels whose centres lie in the width x height rectangle centred at
  // centre, turned by the face's tilt. Ramps are centred at centre.
  void Paint(const Point2Df& center, double width, double height, test::Fill fill,
             uint8_t value = 128, uint32_t seed = 1);

  // The centre of one eye (its corners' midpoint) and of the mouth patch for
  // the height factor k (the patch starts k mouth widths above the corners).
  Point2Df EyeCenter(face::EyeSide side) const;
  Point2Df MouthPatchCenter(double k) const;

 private:
  SyntheticFaceRecipe mRecipe;
  GreyImage mFrame;
  face::FaceResult mFace;
};

// The uniform bin of code 1 + 2 + 128: the three right-hand neighbours brighter.
int BrighterToRightBin();

// WriteOneWeightSvm into dir (a failed write fails the test); answers name.
std::string WriteOneWeightSvm(const TempDir& dir, const std::string& name, int bin, double rho);

// ClassifierJson over dir.
std::string ClassifierJson(const TempDir& dir, const std::string& modelFile, int rectWidth,
                           int rectHeight, const std::string& extraJson);

// Whether log holds an error line "<sourceFile>:<line> <message>".
bool LoggedError(const LogCapture& log, const std::string& sourceFile, const std::string& message);

}  // namespace test
}  // namespace tavri
