// What the ID-card wrapper harnesses share: a factory of counting captors
// and a valid 8 x 6 camera frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"

namespace tavri {
namespace fuzz {

// Answers hint n (not captured) for its n-th frame; no best frame.
class CountingCaptor : public face::module::CardCaptor {
 public:
  int Init(const CompositeModel*, const face::module::CardCaptorParam*) override { return 0; }
  int ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t*,
                   face::module::CardCaptureResult* result,
                   face::module::CardCaptureStatus* status) override {
    lastWidth = frame.GetWidth();
    lastHeight = frame.GetHeight();
    result->hintCode = ++frames;
    status->captureState = face::module::kNotCaptured;
    return 0;
  }
  face::module::CardCaptureBestFrame GetBestFrame() override { return {}; }
  int Reset() override { return 0; }

  int frames = 0;
  unsigned lastWidth = 0, lastHeight = 0;
};

struct CountingFactory {
  int calls = 0;
  int side = 0;
  std::string modelPath;
  std::shared_ptr<CountingCaptor> captor;

  face::module::CardCaptorFactory Make() {
    return [this](int s, const std::string& path, std::shared_ptr<face::module::CardCaptor>* out) {
      ++calls;
      side = s;
      modelPath = path;
      captor = std::make_shared<CountingCaptor>();
      *out = captor;
      return 0;
    };
  }
};

struct SmallFrame {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(8 * 6 * 3 / 2, 128);
  ImageForVerifyConf conf{8, 6, 8, 6, 1.0f, 0.0f, 0, 0, false};
  const char* Data() const { return reinterpret_cast<const char*>(bytes.data()); }
  int Length() const { return int(bytes.size()); }
};

}  // namespace fuzz
}  // namespace tavri
