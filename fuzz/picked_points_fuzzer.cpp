// LandmarkMesh3D::LoadPickedPoints over an arbitrary picked-points file and a
// fixed order file: an accepted file stores only landmark names the order
// file gives, at most one per "<point" line, and its points rotate without
// changing their number.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "face/algorithm/face3d/landmark_mesh_3d.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

const char kOrder[] =
    "{\"ex_l\": \"left_eye_left\", \"en_l\": \"left_eye_right\", \"prn\": \"nose_center\", "
    "\"me\": \"chin\", \"dup\": \"chin\"}";

size_t CountPointLines(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("<point"); at != std::string::npos; at = text.find("<point", at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string order = tavri::fuzz::WriteScratchFile("order.json", kOrder);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = tavri::fuzz::WriteScratchFile("face_picked_points.pp", text);

  tavri::face::LandmarkMesh3D mesh;
  if (mesh.LoadPickedPoints(path, order) != 0) return 0;
  static const std::set<std::string> names = {"left_eye_left", "left_eye_right", "nose_center",
                                              "chin"};
  for (const auto& entry : mesh.mNamedPoints) TAVRI_FUZZ_CHECK(names.count(entry.first) == 1);
  TAVRI_FUZZ_CHECK(mesh.mNamedPoints.size() <= CountPointLines(text));
  const size_t count = mesh.mNamedPoints.size();
  TAVRI_FUZZ_CHECK(mesh.RotateZ(0.5) == 0 && mesh.RotateY(-1.0) == 0 && mesh.RotateX(2.0) == 0);
  TAVRI_FUZZ_CHECK(mesh.mNamedPoints.size() == count);
  return 0;
}
