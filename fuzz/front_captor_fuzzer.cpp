// The front-side captor and its sharpness classifier on outside input. The
// first byte chooses:
//   0  FrontIdcardCaptorParam::Load of the rest: an accepted set has digit
//      indexes within 0..17, two span bounds and a card of at least 1 x 1.
//   1  FaceIdcardFuzzyClassifierParam::Load of the rest.
//   2  FaceIdcardFuzzyClassifierModel::Load of the rest: every machine of an
//      accepted model is as long as the LBP feature.
//   3  ProcessFrame: two little-endian uint16 (width, height, each taken
//      modulo 320, plus 1), the planar RGB frame (zero-padded when short).
//      The captor runs in test mode on the front-captor fixture's files; an
//      answered frame has a hint of 1 to 11.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "face/algorithm/idcard_ocr_for_client/sharpness/face_idcard_fuzzy_classifier.h"
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/front_captor_fixture.h"

namespace {

using tavri::face::module::FrontIdcardAutoCaptor;

struct Fixture {
  Fixture() {
    if (!files.Write()) Fail();
    Json::Value param = files.ParamJson();
    param["image_test"] = true;
    if (files.InitCaptor(&captor, param) != 0) Fail();
  }
  static void Fail() {
    std::fprintf(stderr, "cannot set up the front captor\n");
    std::abort();
  }
  tavri::test::FrontCaptorFixture files;
  FrontIdcardAutoCaptor captor;
};

void FuzzFrame(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size < 4) return;
  const unsigned width = (data[0] | unsigned(data[1]) << 8) % 320 + 1;
  const unsigned height = (data[2] | unsigned(data[3]) << 8) % 320 + 1;
  data += 4, size -= 4;
  tavri::ImageBaseCImg<unsigned char> frame(width, height, 3);
  const size_t pixels = size_t(width) * height * 3;
  std::fill(frame.GetData(), frame.GetData() + pixels, 0);
  std::copy(data, data + (size < pixels ? size : pixels), frame.GetData());
  tavri::face::module::CardCaptureResult result;
  tavri::face::module::CardCaptureStatus status;
  int64_t t = 1000;
  if (fixture.captor.ProcessFrame(frame, &t, &result, &status) != 0) return;
  TAVRI_FUZZ_CHECK(result.hintCode >= 1 && result.hintCode <= 11);
  fixture.captor.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 0: {
      tavri::face::module::FrontIdcardCaptorParam param;
      if (param.Load(rest) == 0) {
        TAVRI_FUZZ_CHECK(param.mReflectIdNumLocation >= 0 && param.mReflectIdNumLocation < 18);
        TAVRI_FUZZ_CHECK(param.mReflectNeimengIdNumLocation >= 0 && param.mReflectNeimengIdNumLocation < 18);
        TAVRI_FUZZ_CHECK(param.mIdNumDisThres.size() >= 2);
        TAVRI_FUZZ_CHECK(param.mIdcardWidth >= 1 && param.mIdcardHeight >= 1);
      }
      break;
    }
    case 1: {
      tavri::FaceIdcardFuzzyClassifierParam param;
      param.Load(rest);
      break;
    }
    case 2: {
      tavri::FaceIdcardFuzzyClassifierModel model;
      if (model.Load(rest) == 0) {
        for (const auto& machine : model.mMachines) {
          TAVRI_FUZZ_CHECK(size_t(machine.second.GetDimension()) == model.mExtractor.GetFeatureLength());
        }
      }
      break;
    }
    case 3:
      FuzzFrame(data + 1, size - 1);
      break;
    default:
      break;
  }
  return 0;
}
