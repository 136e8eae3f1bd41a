// LBFShapeRegressionModel::LoadFromText over arbitrary model texts and
// weight files; a model it accepts must align a face on a small picture,
// upright and turned (every tree node the walk reaches, pixel and weight
// column inside its data), and deliver one point per model point.
//
// Input: u32 text length, the text, then per weight file a u32 length and
// its bytes (little-endian; a missing file reads as unopenable).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utility/byte_reader.h"
#include "common/utility/status.h"
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/shape_regression_fuzz.h"

namespace {

// The next length-prefixed block; false when the input has no more.
bool NextBlock(tavri::ByteReader* reader, std::string* out) {
  uint32_t length = 0;
  const unsigned char* bytes = nullptr;
  if (!reader->ReadUInt32(&length)) return false;
  if (length > reader->Remaining()) length = uint32_t(reader->Remaining());
  reader->ReadBytes(length, &bytes);
  out->assign(reinterpret_cast<const char*>(bytes), length);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavri::face;
  const std::string input(reinterpret_cast<const char*>(data), size);
  tavri::ByteReader reader(input);
  std::string text;
  if (!NextBlock(&reader, &text)) return 0;
  std::vector<std::string> weights;
  for (std::string block; NextBlock(&reader, &block);) weights.push_back(block);

  LBFShapeRegressionModel model;
  const int loaded = model.LoadFromText(text, [&](int stage, std::string* bytes) {
    if (stage < 0 || size_t(stage) >= weights.size()) return tavri::status::kModelFileOpenFailed;
    *bytes = weights[size_t(stage)];
    return tavri::status::kOk;
  });
  if (loaded != 0) return 0;
  const int n = model.GetPointCount();
  TAVRI_FUZZ_CHECK(n >= 1);
  LBFShapeRegressionParam param;
  if (!tavri::fuzz::NameEveryPoint(n, &param)) return 0;
  LBFShapeRegression regression;
  regression.Init(param, &model);
  for (int rotation : {0, 90, 45}) {
    FacialLandmarks out;
    const int code = regression.Inference(tavri::fuzz::ShapePicture(), tavri::fuzz::ShapeDetection(rotation), &out);
    TAVRI_FUZZ_CHECK(code != 0 || out.GetPointCount() == size_t(n));
  }
  return 0;
}
