// The named 3-D landmarks of a face model, read from a picked-points file and
// renamed to landmark names through an order file, and their rotations.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavri {
namespace face {

// A 3-D point with double coordinates.
struct Point3Df {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Rotations of one point in place by angle radians (right-handed).
void RotatePointX(double angle, Point3Df* p);
void RotatePointY(double angle, Point3Df* p);
void RotatePointZ(double angle, Point3Df* p);

class LandmarkMesh3D {
 public:
  // Reads every "<point" line of the picked-points file: name="..." (a key of
  // the JSON object in orderPath), x="...", y="..." and z="..." in any order.
  // The point is stored under the landmark name the order file gives.
  // -10009 when the file cannot be opened or a point line is malformed or
  // names a point the order file does not know; the named points are emptied
  // first.
  int LoadPickedPoints(const std::string& pickedPointsPath, const std::string& orderPath);

  // Rotate every named point (and every vertex, when loaded) by angle radians;
  // |angle| < 1e-6 changes nothing. 0.
  int RotateX(double angle);
  int RotateY(double angle);
  int RotateZ(double angle);

  std::vector<Point3Df> mVertices;  // never filled by a reader
  std::map<std::string, Point3Df> mNamedPoints;
  bool mVerticesLoaded = false;
  bool mNamedPointsLoaded = false;

 private:
  template <typename RotateFn>
  int RotateAll(double angle, RotateFn rotate);
};

}  // namespace face
}  // namespace tavri
