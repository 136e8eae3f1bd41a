// Writers for the 3-D face model files (picked points, order file, the
// normalizer's configuration, OBJ/MTL meshes, triangle lists, mapping files)
// and a pinhole projector that turns named 3-D points at a known head pose
// into a landmark set.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "face/common/facial_landmarks.h"

namespace tavri {
namespace test {

struct NamedPoint3 {
  std::string name;
  double x = 0.0, y = 0.0, z = 0.0;
};

// One picked-points line, its parts in partOrder: a permutation of "nxyz"
// (n the name, x, y and z the coordinates), numbers written to 17 digits.
std::string PickedPointLine(const NamedPoint3& point, const std::string& partOrder = "xyzn");
// A whole picked-points file: header, one line per point, footer.
std::string PickedPointsText(const std::vector<NamedPoint3>& points,
                             const std::string& partOrder = "xyzn");
void WritePickedPoints(const std::string& path, const std::vector<NamedPoint3>& points,
                       const std::string& partOrder = "xyzn");
// The order file: picked-point name to landmark name.
void WriteOrderFile(const std::string& path, const std::map<std::string, std::string>& order);

// A Face3DNormalizerParam configuration with every required key: base
// "face", order "order.json", rotations 0, pnpLandmarks, normalized face
// 200 x 200, crop 2 x 2, the other file names "triangles.txt",
// "average_face.json", "mapping.bin", pose mode as given.
Json::Value Face3DParamJson(const std::vector<std::string>& pnpLandmarks, bool poseMode);
void WriteJson(const std::string& path, const Json::Value& value);

// Writes dir/face_picked_points.pp (parts "xyzn"), dir/order.json (each
// point's name mapped to itself) and dir/config.json (Face3DParamJson with
// the given changes merged over it). The adapter text that loads it:
// {"common_path": dir + "/", "config_path": "config.json"}.
std::string WritePoseModel(const std::string& dir, const std::vector<NamedPoint3>& points,
                           const std::vector<std::string>& pnpLandmarks,
                           const Json::Value& changes = Json::Value());
std::string AdapterText(const std::string& dir, const std::string& configPath = "config.json");

// A small mesh: 6 vertices, 2 normals, 3 texture coordinates; in group
// "front" with material "skin_hi" the faces "f 1 2 3" (v), "f 1/1 2/2 4/3"
// (v/t), "f 2//1 3//2 4//1" (v//n) and "f 1/1/1 3/2/2 4/3/1" (v/t/n); in
// group "back" with the unknown material "nowhere" the pentagon "f 1 2 3 4 5"
// and the line "f 5 6" (two corners, no triangle). The material library
// mtlName holds "skin_hi" (Kd 0.5 0.25 0.125, Ns 500, map_Kd "skin tex.png")
// and "eye" (map_Kd the same texture).
std::string SmallObjText(const std::string& mtlName);
std::string SmallMtlText();
// Writes both as dir/base.obj and dir/base.mtl.
void WriteSmallObj(const std::string& dir, const std::string& base);

// Integer triples, one per line.
void WriteTriangles(const std::string& path, const std::vector<std::array<int32_t, 3>>& triangles);

struct MappingRecord {
  std::array<int32_t, 3> key{};
  std::vector<float> value;  // crop_face_w x crop_face_h x 2 floats
};
// Little-endian: three int32 then the floats of each record.
std::string MappingBytes(const std::vector<MappingRecord>& records);

// The pinhole projection of named 3-D points with the camera rotation
// diag(1, -1, -1) * Rz(-angleZ) * Ry(angleY) * Rx(angleX) (degrees,
// right-handed), then translation (tx, ty, tz); focal length
// 10000 x max(width, height), principal point (width / 2, height / 2).
struct PoseTruth {
  double angleX = 0.0, angleY = 0.0, angleZ = 0.0;
  double tx = 0.0, ty = 0.0, tz = 1.0;
};
face::FacialLandmarks ProjectLandmarks(const std::vector<NamedPoint3>& points,
                                       const PoseTruth& pose, int width, int height);

}  // namespace test
}  // namespace tavri
