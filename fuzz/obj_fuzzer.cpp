// glmReadOBJ over an arbitrary OBJ file and material library: the input is
// the OBJ text, then optionally a NUL byte and the MTL text (m.mtl beside
// it). An accepted model's arrays match its counts and every index it holds
// lies within the array it refers to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "face/algorithm/face3d/glm.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

bool InRange(int index, int count, bool optional) {
  return (optional && index == -1) || (index >= 1 && index <= count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  tavri::fuzz::WriteScratchFile("m.mtl", split == std::string::npos ? "" : input.substr(split + 1));
  const std::string path = tavri::fuzz::WriteScratchFile("m.obj", input.substr(0, split));

  tavri::face::GLMmodelPtr model;
  if (tavri::face::glmReadOBJ(path, &model) != 0) {
    TAVRI_FUZZ_CHECK(model == nullptr);
    return 0;
  }
  const tavri::face::GLMmodel& m = *model;
  TAVRI_FUZZ_CHECK(m.vertices.size() == 3 * (size_t(m.numvertices) + 1));
  TAVRI_FUZZ_CHECK(m.normals.size() == 3 * (size_t(m.numnormals) + 1));
  TAVRI_FUZZ_CHECK(m.texcoords.size() == 2 * (size_t(m.numtexcoords) + 1));
  TAVRI_FUZZ_CHECK(!m.materials.empty() && !m.groups.empty());
  for (const tavri::face::GLMtriangle& t : m.triangles) {
    for (int k = 0; k < 3; ++k) {
      TAVRI_FUZZ_CHECK(InRange(t.vindices[k], m.numvertices, false));
      TAVRI_FUZZ_CHECK(InRange(t.tindices[k], m.numtexcoords, true));
      TAVRI_FUZZ_CHECK(InRange(t.nindices[k], m.numnormals, true));
    }
    TAVRI_FUZZ_CHECK(t.material >= 0 && size_t(t.material) < m.materials.size());
  }
  size_t listed = 0;
  for (const tavri::face::GLMgroup& g : m.groups) {
    for (const int t : g.triangles) TAVRI_FUZZ_CHECK(t >= 0 && size_t(t) < m.triangles.size());
    listed += g.triangles.size();
  }
  TAVRI_FUZZ_CHECK(listed == m.triangles.size());
  for (const tavri::face::GLMmaterial& mat : m.materials) {
    TAVRI_FUZZ_CHECK(mat.textureIndex == -1 ||
                     (mat.textureIndex >= 0 && size_t(mat.textureIndex) < m.textures.size()));
  }
  return 0;
}
