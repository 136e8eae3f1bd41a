// Face records for the liveness tests: a face in a given box with a landmark
// fixture placed in it, and the expression results the verifier's
// classifiers store in "additional_info_set".
#pragma once

#include <string>

#include "common/utility/geometry.h"
#include "face/common/face_result.h"

namespace tavri {
namespace test {

// The fixture's points in box-width units from the box's top-left corner:
// eye centres (0.3, 0.3) and (0.7, 0.3) with corners 0.08 to either side,
// nose (0.42 .. 0.58, 0.5), mouth corners (0.35, 0.66) and (0.65, 0.66),
// chin (0.5, 0.9). For a box (x, y, w, h) with w a multiple of 50 the
// landmark face boxes are
//   mode 0: (x, y, w, w)
//   mode 4: (x + 0.06 w, y + 0.06 w, 0.8 w, 0.8 w)
//   mode 5: (x + 0.14 w, y + 0.06 w, 0.8 w, 0.8 w)
face::FacialLandmarks LandmarkFixture(const Rect& box);
// The box the fixture of box gives in mode 0, 4 or 5, by the formulas above.
Rect FixtureFaceRect(const Rect& box, int mode);

struct FaceRecordRecipe {
  Rect box{200, 100, 100, 100};
  double score = 1.0;
  int status = 0;
  double angleX = 0.0, angleY = 0.0, angleZ = 0.0;
  bool detection = true;  // the detection's enabled flag
  bool alignment = true;  // the alignment's enabled flag (landmarks are always set)
  bool pose = true;       // the pose's enabled flag (angles are always set)
  int faceRectMode = 0;   // the landmark face box: the fixture's box of this mode
};

// Detection box, score and status; the fixture in the box with its landmark
// face box; the angles.
face::FaceResult MakeFaceRecord(const FaceRecordRecipe& recipe = FaceRecordRecipe());

// Writes {"attr_name": key, "is_positive", "confidence"} under key into the
// face's "additional_info_set".
void WriteAttributeResult(face::FaceResult* face, const std::string& key, bool positive,
                          double confidence = 1.0);

}  // namespace test
}  // namespace tavri
