#include "face/algorithm/face3d/landmark_mesh_3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

namespace {

// Turns the plane (u, v) by angle: u' = u cos a - v sin a, v' = u sin a + v cos a.
void RotatePlane(double angle, double* u, double* v) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double u2 = *u * c - *v * s;
  const double v2 = *u * s + *v * c;
  *u = u2;
  *v = v2;
}

constexpr size_t kLineBufferSize = 500;  // lines up to 499 characters

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The text between the double quotes after key= on line; false when the
// key, the opening or the closing quote is missing.
bool QuotedValue(const char* line, const char* key, std::string* value) {
  const char* at = std::strstr(line, key);
  if (at == nullptr) return false;
  at += std::strlen(key);
  if (*at != '"') return false;
  ++at;
  const char* end = std::strchr(at, '"');
  if (end == nullptr) return false;
  value->assign(at, end);
  return true;
}

// The number after key=" on line.
bool QuotedNumber(const char* line, const char* key, double* value) {
  const char* at = std::strstr(line, key);
  if (at == nullptr) return false;
  at += std::strlen(key);
  if (*at != '"') return false;
  return std::sscanf(at + 1, "%lf", value) == 1;
}

}  // namespace

void RotatePointX(double angle, Point3Df* p) { RotatePlane(angle, &p->y, &p->z); }
void RotatePointY(double angle, Point3Df* p) { RotatePlane(angle, &p->z, &p->x); }
void RotatePointZ(double angle, Point3Df* p) { RotatePlane(angle, &p->x, &p->y); }

int LandmarkMesh3D::LoadPickedPoints(const std::string& pickedPointsPath,
                                     const std::string& orderPath) {
  JsonConfigHelper order;
  order.LoadFromFile(orderPath);  // unreadable: every name lookup fails below
  std::unique_ptr<FILE, FileCloser> file(std::fopen(pickedPointsPath.c_str(), "r"));
  mNamedPoints.clear();
  if (!file) return status::kDataMissing;

  char line[kLineBufferSize];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (std::strstr(line, "<point") == nullptr) continue;
    std::string name;
    Point3Df p;
    if (!QuotedValue(line, "name=", &name)) return status::kDataMissing;
    if (!order.IsString(name)) return status::kDataMissing;
    if (!QuotedNumber(line, "x=", &p.x) || !QuotedNumber(line, "y=", &p.y) ||
        !QuotedNumber(line, "z=", &p.z)) {
      return status::kDataMissing;
    }
    mNamedPoints[order.GetRoot()[name].asString()] = p;
  }
  mNamedPointsLoaded = true;
  return status::kOk;
}

template <typename RotateFn>
int LandmarkMesh3D::RotateAll(double angle, RotateFn rotate) {
  if (std::fabs(angle) < 1e-6) return status::kOk;
  for (auto& entry : mNamedPoints) rotate(angle, &entry.second);
  if (mVerticesLoaded) {
    for (Point3Df& v : mVertices) rotate(angle, &v);
  }
  return status::kOk;
}

int LandmarkMesh3D::RotateX(double angle) { return RotateAll(angle, RotatePointX); }
int LandmarkMesh3D::RotateY(double angle) { return RotateAll(angle, RotatePointY); }
int LandmarkMesh3D::RotateZ(double angle) { return RotateAll(angle, RotatePointZ); }

}  // namespace face
}  // namespace tavri
