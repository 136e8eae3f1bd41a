// The back captor on outside input. The first byte chooses:
//   0  BackIdcardCaptorParam::Load of the rest, a captor configuration whose
//      model paths are read below the harness's model directory (inputs
//      holding ".." are skipped). An accepted set has two line limits, a
//      date index in 0..8 and a card size the frame can be resized to.
//   1  ProcessFrame: two little-endian uint16 (width, height, each taken
//      modulo 700, plus 1), then the planar RGB frame (zero-padded when
//      short). The answer is 0 with a back hint code; a frame that passed
//      the date checks carries 8-digit dates.
//   2  Align and RecognizeEffectiveDate: four little-endian int16 (card box
//      x, y, width, height; negative sizes skipped), then a 640 x 404 RGB
//      frame as in 1. Placed boxes lie in the date crop.
// The captor is the one of the synthetic card's model directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/back_model_writer.h"

namespace {

using tavri::face::module::BackIdcardAutoCaptor;
using tavri::face::module::BackIdcardCaptorParam;
using tavri::face::module::CardCaptureResult;
using tavri::face::module::CardCaptureStatus;

struct Fixture {
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("back_captor_fuzzer_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    tavri::test::WriteBackModelDirectory(dir);
    if (param.Load(tavri::test::BackCaptorConfigText(dir)) != 0 ||
        captor.Init(nullptr, &param) != 0) {
      std::fprintf(stderr, "cannot set up the captor\n");
      std::abort();
    }
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  std::string dir;
  BackIdcardCaptorParam param;
  BackIdcardAutoCaptor captor;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

tavri::ImageBaseCImg<unsigned char> Frame(const uint8_t* data, size_t size, unsigned width, unsigned height) {
  tavri::ImageBaseCImg<unsigned char> frame(width, height, 3);
  const size_t pixels = size_t(width) * height * 3;
  std::copy(data, data + std::min(size, pixels), frame.GetData());
  return frame;
}

void FuzzLoad(const std::string& text) {
  if (text.find("..") != std::string::npos) return;
  tavri::JsonConfigHelper json;
  if (json.LoadFromString(text, true) != 0 || !json.GetRoot().isObject()) return;
  // Every path is read below the model directory.
  json.GetRoot()["common_path"] = Shared().dir + "/";
  BackIdcardCaptorParam param;
  if (param.Load(json.ToCompactString()) != 0) return;
  TAVRI_FUZZ_CHECK(param.mEffectiveDateThres.size() >= 2);
  TAVRI_FUZZ_CHECK(param.mLastDateNumber >= 0 && param.mLastDateNumber <= 8);
  TAVRI_FUZZ_CHECK(param.mIdcardWidth >= 1 && param.mIdcardWidth <= BackIdcardAutoCaptor::kMaxCardSide);
  TAVRI_FUZZ_CHECK(param.mIdcardHeight >= 1 && param.mIdcardHeight <= BackIdcardAutoCaptor::kMaxCardSide);
}

void FuzzFrame(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const unsigned width = (data[0] | unsigned(data[1]) << 8) % 700 + 1;
  const unsigned height = (data[2] | unsigned(data[3]) << 8) % 700 + 1;
  const tavri::ImageBaseCImg<unsigned char> frame = Frame(data + 4, size - 4, width, height);
  int64_t t = 0;
  CardCaptureResult result;
  CardCaptureStatus status;
  const int code = Shared().captor.ProcessFrame(frame, &t, &result, &status);
  TAVRI_FUZZ_CHECK(code == 0);
  const int h = result.hintCode;
  TAVRI_FUZZ_CHECK(h == 1 || h == 3 || h == 5 || h == 6 || h == 8 || h == 9 || h == 12);
  if (h == 1) TAVRI_FUZZ_CHECK(result.ocr.effectiveDate.startDate.size() == 8);
}

int16_t Int16(const uint8_t* p) { return int16_t(uint16_t(p[0] | unsigned(p[1]) << 8)); }

void FuzzAlign(const uint8_t* data, size_t size) {
  if (size < 8) return;
  const int w = Int16(data + 4), h = Int16(data + 6);
  if (w < 0 || h < 0) return;
  tavri::face::module::IdcardOcrResult ocr;
  ocr.backside.found = true;
  ocr.backside.box = tavri::Rect(Int16(data), Int16(data + 2), unsigned(w), unsigned(h));
  const tavri::ImageBaseCImg<unsigned char> frame = Frame(data + 8, size - 8, 640, 404);
  Fixture& f = Shared();
  if (f.param.mAligner.Align(frame, &ocr) != 0 || !ocr.effectiveDate.found) return;
  const auto& date = ocr.effectiveDate;
  TAVRI_FUZZ_CHECK(date.characterBoxes.size() == (date.longTerm ? 9u : 16u));
  TAVRI_FUZZ_CHECK(date.characterCrops != nullptr && date.characterCrops->size() == date.characterBoxes.size());
  tavri::EffectiveDateRecognizer recognizer = f.param.mRecognizer;
  const int code = recognizer.RecognizeEffectiveDate(frame, &ocr.effectiveDate);
  if (code == 0 && date.score >= 0) TAVRI_FUZZ_CHECK(date.startDate.size() == 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0]) {
    case 0:
      FuzzLoad(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
      break;
    case 1:
      FuzzFrame(data + 1, size - 1);
      break;
    case 2:
      FuzzAlign(data + 1, size - 1);
      break;
    default:
      break;
  }
  return 0;
}
