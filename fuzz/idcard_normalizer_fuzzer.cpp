// The identity-number reader on outside input. The first byte chooses:
//   0  IdcardNormalizerParam::Load of the rest: an accepted set passes
//      Validate and is one Init accepts.
//   1  IdcardNormalizerModel::Load of the rest (no property beyond no crash).
//   2  Normalize: an option byte (bit 0 the print-colour check, bit 1 the
//      number past the eyes), two little-endian uint16 (width, height, each
//      taken modulo 320, plus 1), the planar RGB frame (zero-padded when
//      short), then a face record as JSON text (FaceResult::FromJson). A
//      read number has 18 characters and boxes and a score that sums its
//      character scores.
// The reader's classifier has every weight 0: it answers '0' for every box.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "face/common/face_result.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/input_reader.h"
#include "testsupport/svm_model_writer.h"

namespace {

struct Fixture {
  Fixture() {
    tavri::test::SvmContainerRecord record;
    record.classId = '0';
    record.name = "0";
    record.svm.q.assign(10 * 16 * 31, 0);
    record.svm.rho = -1.0;
    model.mModelFile = tavri::fuzz::WriteScratchFile("digits.bin", tavri::test::SvmContainerBytes({record}));
    param.mNotUseNameNormalizer = true;
    if (reader.Init(param, &model) != 0) {
      std::fprintf(stderr, "cannot set up the reader\n");
      std::abort();
    }
  }
  tavri::IdcardNormalizerParam param;
  tavri::IdcardNormalizerModel model;
  tavri::IdcardNormalizer reader;
};

void FuzzNormalize(const uint8_t* data, size_t size) {
  static Fixture fixture;
  tavri::fuzz::InputReader input(data, size);
  const uint8_t options = input.U8();
  const bool checkPrintColor = options & 1, requireNumberPastEyes = options & 2;
  const unsigned width = input.U16() % 320 + 1;
  const unsigned height = input.U16() % 320 + 1;
  const std::vector<unsigned char> rest = input.Rest();
  const size_t pixels = size_t(width) * height * 3;
  tavri::ImageBaseCImg<unsigned char> frame(width, height, 3);
  const size_t copied = std::min(rest.size(), pixels);
  std::copy(rest.begin(), rest.begin() + std::ptrdiff_t(copied), frame.GetData());
  const std::string record(rest.begin() + std::ptrdiff_t(copied), rest.end());

  tavri::JsonConfigHelper json;
  if (json.LoadFromString(record, false) != 0) return;
  tavri::face::FaceResult portrait;
  if (portrait.FromJson(json.GetRoot()) != 0) return;
  tavri::IdcardOcrResult ocr;
  const int code = fixture.reader.Normalize(frame, portrait, &ocr.number, &ocr, checkPrintColor,
                                               requireNumberPastEyes);
  if (code != 0) return;
  TAVRI_FUZZ_CHECK(ocr.number.text == std::string(18, '0'));
  TAVRI_FUZZ_CHECK(ocr.number.charBoxes.size() == 18);
  TAVRI_FUZZ_CHECK(ocr.number.charScores.size() == 18);
  double sum = 0.0;
  for (const double s : ocr.number.charScores) sum += s;
  TAVRI_FUZZ_CHECK(sum == ocr.number.score);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 0: {
      tavri::IdcardNormalizerParam param;
      if (param.Load(rest) == 0) TAVRI_FUZZ_CHECK(param.Validate() == 0);
      break;
    }
    case 1: {
      tavri::IdcardNormalizerModel model;
      model.Load(rest);
      break;
    }
    case 2:
      FuzzNormalize(data + 1, size - 1);
      break;
    default:
      break;
  }
  return 0;
}
