/*
 * Produces the text, JSON and binary files of a small 3-D face model, and computes where its named
 * points land in an image for a known pose. Functions ending in Text or Bytes build content in
 * memory, while the Write functions save it and record a test failure if saving fails, without
 * stopping the test. WritePoseModel ties several of them together and returns the adapter text
 * that points to the directory it filled. ProjectLandmarks touches no files and takes the same
 * point list, so a test can compare an estimated pose with the true one.
 */
#include "testsupport/face3d_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "testsupport/svm_model_writer.h"

namespace tavri {
namespace test {

namespace {

// Seventeen significant digits let a double be read back unchanged; 0.1 is written as
// 0.10000000000000001. The longest result has 24 characters, which fits the buffer.
std::string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

void WriteText(const std::string& path, const std::string& text) {
  EXPECT_EQ(WriteStringToFile(path, text), 0) << path;
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  // The braces zero the matrix, which the sums below rely on.
  Matrix3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    }
  }
  return m;
}

// Angles of the three rotations are in radians. At a quarter turn, RotationX takes y to z,
// RotationY takes z to x and RotationZ takes x to y.
Matrix3 RotationX(double a) {
  return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
}
Matrix3 RotationY(double a) {
  return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
}
Matrix3 RotationZ(double a) {
  return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}

}  // namespace

// Each letter of partOrder appends one attribute, so a left-out letter leaves out its attribute.
// An unknown letter fails the test but the line is still finished.
std::string PickedPointLine(const NamedPoint3& point, const std::string& partOrder) {
  std::string line = " <point";
  for (const char part : partOrder) {
    switch (part) {
      case 'n': line += " name=\"" + point.name + "\""; break;
      case 'x': line += " x=\"" + Number(point.x) + "\""; break;
      case 'y': line += " y=\"" + Number(point.y) + "\""; break;
      case 'z': line += " z=\"" + Number(point.z) + "\""; break;
      default: ADD_FAILURE() << "unknown part " << part;
    }
  }
  return line + " active=\"1\"/>\n";
}

std::string PickedPointsText(const std::vector<NamedPoint3>& points, const std::string& partOrder) {
  std::string text = "<!DOCTYPE PickedPoints>\n<PickedPoints>\n";
  for (const NamedPoint3& p : points) text += PickedPointLine(p, partOrder);
  return text + "</PickedPoints>\n";
}

void WritePickedPoints(const std::string& path, const std::vector<NamedPoint3>& points,
                       const std::string& partOrder) {
  WriteText(path, PickedPointsText(points, partOrder));
}

void WriteJson(const std::string& path, const Json::Value& value) {
  JsonConfigHelper helper;
  helper.SetRoot(value);
  EXPECT_EQ(helper.SaveToFile(path), 0) << path;
}

// The map allows one landmark name per picked point.
void WriteOrderFile(const std::string& path, const std::map<std::string, std::string>& order) {
  Json::Value root(Json::objectValue);
  for (const auto& entry : order) root[entry.first] = entry.second;
  WriteJson(path, root);
}

// The Face3d value is also the stem of face_picked_points.pp in WritePoseModel. The 2 x 2 crop
// keeps mapping records short, at 2 x 2 x 2 = 8 floats each.
Json::Value Face3DParamJson(const std::vector<std::string>& pnpLandmarks, bool poseMode) {
  Json::Value p(Json::objectValue);
  p["Face3d"] = "face";
  p["order"] = "order.json";
  p["rot_x"] = 0.0;
  p["rot_y"] = 0.0;
  p["rot_z"] = 0.0;
  p["background_triangles"] = "triangles.txt";
  p["pnp_landmarks"] = Json::Value(Json::arrayValue);
  for (const std::string& name : pnpLandmarks) p["pnp_landmarks"].append(name);
  p["average_face"] = "average_face.json";
  p["average_face_w"] = 100;
  p["average_face_h"] = 120;
  p["mapping_file"] = "mapping.bin";
  p["mapping_ratio_score"] = 0.5;
  p["mapping_binsize"] = 4;
  p["normalized_face_w"] = 200;
  p["normalized_face_h"] = 200;
  p["output_face_w"] = 64;
  p["output_face_h"] = 80;
  p["crop_face_x"] = 1;
  p["crop_face_y"] = 3;
  p["crop_face_w"] = 2;
  p["crop_face_h"] = 2;
  p["is_fast_mode"] = false;
  p["is_pose_estimation_mode"] = poseMode;
  return p;
}

// The triangle list, average face and mapping file named in the configuration are not created
// here; a test that needs them writes them itself.
std::string WritePoseModel(const std::string& dir, const std::vector<NamedPoint3>& points,
                           const std::vector<std::string>& pnpLandmarks,
                           const Json::Value& changes) {
  WritePickedPoints(dir + "/face_picked_points.pp", points);
  std::map<std::string, std::string> order;
  for (const NamedPoint3& p : points) order[p.name] = p.name;
  WriteOrderFile(dir + "/order.json", order);
  Json::Value config = Face3DParamJson(pnpLandmarks, true);
  Json::Value extra = changes;
  // The default argument is a null value, not an object, so the configuration then stays as
  // Face3DParamJson built it.
  if (extra.isObject()) JsonConfigHelper::Merge(config, extra);
  WriteJson(dir + "/config.json", config);
  return AdapterText(dir);
}

std::string AdapterText(const std::string& dir, const std::string& configPath) {
  Json::Value text(Json::objectValue);
  // The trailing slash lets file names be appended directly to the path.
  text["common_path"] = dir + "/";
  text["config_path"] = configPath;
  JsonConfigHelper helper;
  helper.SetRoot(text);
  return helper.ToCompactString();
}

// Face corners count from 1, as OBJ does, so "4/3" pairs the fourth vertex with the third texture
// coordinate.
std::string SmallObjText(const std::string& mtlName) {
  return "# small test mesh\n"
         "mtllib " + mtlName + "\n"
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0.25\nv -1 -2 -3\n"
         "vn 0 0 1\nvn 0 1 0\n"
         "vt 0 0\nvt 1 0\nvt 1 1\n"
         "g front\n"
         "usemtl skin_hi\n"
         "f 1 2 3\n"
         "f 1/1 2/2 4/3\n"
         "f 2//1 3//2 4//1\n"
         "f 1/1/1 3/2/2 4/3/1\n"
         "g back\n"
         "usemtl nowhere\n"
         "f 1 2 3 4 5\n"
         "f 5 6\n";
}

// The first map_Kd line ends in CR LF and the others in LF, and the texture name contains a space.
// A reader must drop the carriage return and keep the space to get the same name from both
// materials.
std::string SmallMtlText() {
  return "newmtl skin_hi\n"
         "Kd 0.5 0.25 0.125\n"
         "Ns 500\n"
         "map_Kd skin tex.png\r\n"
         "newmtl eye\n"
         "map_Kd skin tex.png\n";
}

// The mesh refers to its material library by bare file name, so both files must stay in the same
// directory.
void WriteSmallObj(const std::string& dir, const std::string& base) {
  WriteText(dir + "/" + base + ".obj", SmallObjText(base + ".mtl"));
  WriteText(dir + "/" + base + ".mtl", SmallMtlText());
}

void WriteTriangles(const std::string& path, const std::vector<std::array<int32_t, 3>>& triangles) {
  std::string text;
  for (const auto& t : triangles) {
    text += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
  }
  WriteText(path, text);
}

// A record takes 12 bytes of key plus 4 per float, so 8 floats make 44 bytes. No count or length
// is stored, so a reader has to know the number of floats.
std::string MappingBytes(const std::vector<MappingRecord>& records) {
  std::string bytes;
  for (const MappingRecord& r : records) {
    for (const int32_t k : r.key) {
      // The string must grow first, because PutInt32 is given the offset of these four bytes to
      // fill.
      bytes.append(4, '\0');
      PutInt32(&bytes, bytes.size() - 4, k);
    }
    for (const float f : r.value) {
      int32_t bits = 0;
      // Copies the bit pattern. A cast would convert the number instead, turning 1.5 into 1.
      std::memcpy(&bits, &f, sizeof bits);
      bytes.append(4, '\0');
      PutInt32(&bytes, bytes.size() - 4, bits);
    }
  }
  return bytes;
}

face::FacialLandmarks ProjectLandmarks(const std::vector<NamedPoint3>& points,
                                       const PoseTruth& pose, int width, int height) {
  constexpr double kRad = 3.141592653589793 / 180.0;
  // Turns the model's y axis down, as image rows run, and its z axis towards the camera.
  const Matrix3 facing{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  // The rightmost factor acts first: X, then Y, then the negated Z angle, then the flip into
  // camera axes.
  const Matrix3 r = Multiply(
      Multiply(facing, RotationZ(-pose.angleZ * kRad)),
      Multiply(RotationY(pose.angleY * kRad), RotationX(pose.angleX * kRad)));
  // With no rotation, tz = 100000 and a 200 x 100 image, f is 2000000 and the point (1, 2, 0)
  // lands at (120, 10). Such a long focal length with a distant face makes the projection almost
  // parallel.
  const double f = 10000.0 * std::max(width, height);
  face::FacialLandmarks landmarks;
  for (const NamedPoint3& p : points) {
    const double in[3] = {p.x, p.y, p.z};
    const double t[3] = {pose.tx, pose.ty, pose.tz};
    double c[3];
    // The division by c[2] below needs a tz that keeps each point in front of the camera.
    for (int k = 0; k < 3; ++k) c[k] = r[k][0] * in[0] + r[k][1] * in[1] + r[k][2] * in[2] + t[k];
    landmarks.SetPoint(p.name, Point2Df{f * c[0] / c[2] + width * 0.5,
                                        f * c[1] / c[2] + height * 0.5});
  }
  return landmarks;
}

}  // namespace test
}  // namespace tavri
