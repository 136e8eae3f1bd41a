#include "face/algorithm/face3d/landmark_mesh_3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

void RotatePointX(double angle, Point3Df* p) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double y = p->y * c - p->z * s;
  const double z = p->y * s + p->z * c;
  p->y = y;
  p->z = z;
}

void RotatePointY(double angle, Point3Df* p) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = p->x * c + p->z * s;
  const double z = -p->x * s + p->z * c;
  p->x = x;
  p->z = z;
}

void RotatePointZ(double angle, Point3Df* p) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = p->x * c - p->y * s;
  const double y = p->x * s + p->y * c;
  p->x = x;
  p->y = y;
}

namespace {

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
