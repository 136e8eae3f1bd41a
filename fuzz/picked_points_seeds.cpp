// Picked-points files from the test writers (every part order) and the
// committed mean-face model.
#include <string>

#include "common/utility/file_utility.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/face3d_writer.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::vector<test::NamedPoint3> points = {
      {"ex_l", -45, 2, -10}, {"prn", 0, -38, 22}, {"me", 0, -112, -2}, {"dup", 1e-300, -0.0, 1e300}};
  std::vector<Seed> seeds;
  for (const std::string order : {"xyzn", "nzyx", "yxnz"}) {
    seeds.push_back({"writer_" + order, test::PickedPointsText(points, order)});
  }
  seeds.push_back({"bad_line", test::PickedPointsText(points) + " <point name=\"me\" x=\"1\"/>\n"});
  std::string mean;
  if (ReadFileToString(TAVRI_MODELS_DIR "/face3d/mean_face_picked_points.pp", &mean) == 0) {
    seeds.push_back({"mean_face", mean});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
