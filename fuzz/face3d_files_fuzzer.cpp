// The mapping and triangle-list readers of the full 3-D model. First byte:
// even reads the rest as a mapping file whose crop size comes from the next
// two bytes, odd as a triangle list. Every stored mapping value holds
// crop_w x crop_h x 2 floats and the records fit in the file; every triple
// was read from at least five characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "face/algorithm/face3d/face3d_model.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  tavri::face::Face3DNormalizerModel model;
  if (data[0] % 2 == 0) {
    tavri::face::Face3DNormalizerParam param;
    param.mCropFaceW = data[1] % 8;
    param.mCropFaceH = data[2] % 8;
    const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string path = tavri::fuzz::WriteScratchFile("mapping.bin", bytes);
    TAVRI_FUZZ_CHECK(model.LoadMapping(param, path) == 0);
    const size_t floats = size_t(param.mCropFaceW) * param.mCropFaceH * 2;
    for (const auto& entry : model.mMapping) TAVRI_FUZZ_CHECK(entry.second.size() == floats);
    TAVRI_FUZZ_CHECK(model.mMapping.size() * (12 + 4 * floats) <= bytes.size());
  } else {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = tavri::fuzz::WriteScratchFile("triangles.txt", text);
    TAVRI_FUZZ_CHECK(model.LoadTriangles(path) == 0);
    TAVRI_FUZZ_CHECK(model.mBackgroundTriangles.size() * 6 <= text.size() + 1);
  }
  return 0;
}
