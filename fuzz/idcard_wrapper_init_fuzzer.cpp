// The ID-card wrapper's initialisation text and side as the application
// hands them over (the first byte is the side, the rest the text), with a
// counting captor. Init answers a status; an accepted text hands the factory
// the text's "model_path" and frames reach the new captor, a refused one
// leaves the wrapper without a captor (-10007 for every frame).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/config/json_config_helper.h"
#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/idcard_wrapper_fuzz.h"
#include "testsupport/log_capture.h"

using namespace tavri::face::module;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tavri::test::LogCapture quiet;
  const int side = int(int8_t(data[0]));
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  tavri::fuzz::CountingFactory factory;
  IDCardCaptorAndroidWrapper wrapper(factory.Make());
  const int rtn = wrapper.Init(text, side);

  const tavri::fuzz::SmallFrame frame;
  const int answer = wrapper.AppendFrame(frame.Data(), frame.Length(), frame.conf, 0, 0, 0, false);
  if (rtn == 0) {
    TAVRI_FUZZ_CHECK(factory.calls == 1 && factory.side == side);
    tavri::JsonConfigHelper config;
    std::string modelPath;
    TAVRI_FUZZ_CHECK(config.LoadFromString(text, true) == 0);
    TAVRI_FUZZ_CHECK(config.GetString("model_path", &modelPath) == 0 && modelPath == factory.modelPath);
    TAVRI_FUZZ_CHECK(answer == 1);
  } else {
    TAVRI_FUZZ_CHECK(rtn == tavri::status::kJsonKeyMissing || rtn == tavri::status::kJsonTypeError);
    TAVRI_FUZZ_CHECK(factory.calls == 0);
    TAVRI_FUZZ_CHECK(answer == tavri::status::kNotInitialized);
  }
  const CardCaptureBestFrameForJava best = wrapper.GetBestFrame();
  TAVRI_FUZZ_CHECK(best.width == 0 && best.height == 0 && best.pPixels == nullptr);
  return 0;
}
