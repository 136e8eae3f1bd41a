// The upright eye and mouth patches the expression classifiers score: a
// rectangle around the eye or the mouth, turned by the tilt of the eye line
// or the mouth line so that the patch reaches the classifier level.
#pragma once

#include "common/utility/geometry.h"

namespace tavri {

template <typename T>
class ImageBaseCImg;

namespace face {

class FacialLandmarks;

// Where a patch is cut: a rectangle in frame coordinates, the tilt (radians
// in [0, 2 pi)) it is turned by about the rectangle's centre, and the size of
// the final patch.
struct PatchGeometry {
  Rect rect;
  double tilt = 0.0;
  unsigned width = 0;
  unsigned height = 0;
};

enum class EyeSide { kLeft, kRight };

// Cuts the square around geometry.rect that holds every tilt of it, turns it
// by the tilt about its centre and cuts the final patch about that centre.
// Pixels outside the frame read 0. -10031 when the square or the patch has a
// side above limits::kMaxPatchSide; codes of the crop and the rotation.
int GetUprightPatch(const ImageBaseCImg<unsigned char>& frame, const PatchGeometry& geometry,
                    ImageBaseCImg<unsigned char>* patch);

// The geometry of one eye at eye distance m: the rectangle 0.6 m x 0.3 m
// (at least 6 x 3) about the midpoint of the eye's corners, the patch
// 0.6 m x 0.3 m (at least 6 x 6), the tilt of the eye centres' line.
// -3403 when a corner or an eye centre is absent, -10000 when one of them or
// the eye distance is not finite.
int GetEyePatchGeometry(const FacialLandmarks& landmarks, EyeSide side, double eyeDistance,
                        PatchGeometry* geometry);
// The upright patch of that geometry; the right eye's is mirrored left to
// right so that both eyes look the same way.
int GetEyePatch(const ImageBaseCImg<unsigned char>& frame, const FacialLandmarks& landmarks,
                EyeSide side, double eyeDistance, ImageBaseCImg<unsigned char>* patch);

// The geometry of the mouth for the mouth width f (corner to corner): the
// rectangle and the patch 4f/3 x f, starting heightFactor x f above the
// corners' midpoint; the tilt of the corners' line. -3403 when a corner is
// absent; -10031 when the corners lie so close that the patch has no pixel.
int GetMouthPatchGeometry(const FacialLandmarks& landmarks, double heightFactor,
                          PatchGeometry* geometry);
int GetMouthPatch(const ImageBaseCImg<unsigned char>& frame, const FacialLandmarks& landmarks,
                  double heightFactor, ImageBaseCImg<unsigned char>* patch);

}  // namespace face
}  // namespace tavri
