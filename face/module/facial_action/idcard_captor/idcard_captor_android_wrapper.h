// The object a Java application holds for one ID-card capture session: Init
// builds the captor of one card side from the model directory, each camera
// frame is answered with 0 (captured) or the hint code, frames may be dumped
// for diagnosis and the best frame is handed out as ARGB pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/image/image_helper.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {
namespace face {
namespace module {

// The side passed to Init.
constexpr int IDCARD_FRONT = 1;
constexpr int IDCARD_BACK = 2;

// The best frame handed to Java: width x height pixels 0xAARRGGBB (alpha
// 255), row by row. The array is new[]-allocated and belongs to the receiver;
// null for an empty frame.
struct CardCaptureBestFrameForJava {
  int32_t width = 0;
  int32_t height = 0;
  int32_t* pPixels = nullptr;
};

// Creates and initialises the captor of a side from the model directory;
// *captor is set only on success, a failure returns the failing step's status.
using CardCaptorFactory =
    std::function<int(int side, const std::string& modelPath, std::shared_ptr<CardCaptor>* captor)>;

class IDCardCaptorAndroidWrapper {
 public:
  // Captors come from CreateCardCaptor; for tests, from the given factory.
  IDCardCaptorAndroidWrapper();
  explicit IDCardCaptorAndroidWrapper(CardCaptorFactory factory);
  virtual ~IDCardCaptorAndroidWrapper();
  IDCardCaptorAndroidWrapper(const IDCardCaptorAndroidWrapper&) = delete;
  IDCardCaptorAndroidWrapper& operator=(const IDCardCaptorAndroidWrapper&) = delete;

  // Reads "sdcard_path" and "model_path" (-10302 missing, -10309 not a
  // string; a text that does not parse has neither) and builds the captor of
  // side (IDCARD_BACK, any other value the front). The new captor and
  // storage directory replace the earlier ones only on success.
  virtual int Init(const std::string& configJson, int side);
  // Clears the captor's session and starts a new dump session name; -10007
  // without a captor.
  virtual int Reset();
  // 0 when the card is captured, else the hint code; the conversion's or the
  // captor's status (-10031 for a configuration CheckFrameConfiguration
  // refuses, before anything is allocated); -10000 for an unknown capture
  // state; -10007 without a captor; -10008 when memory runs out. The frame
  // index, reserved value and save flag have no effect.
  virtual int AppendFrame(const char* data, int length, ImageForVerifyConf conf, int frameIndex,
                          int64_t timestampMs, int reserved, bool saveFlag);
  // Writes the converted frame's R, G and B planes (owner-only) to
  // <sdcard_path>/appdata/idcard_captor/<session>/<subDir>/<FrameDumpName>.rgb.
  // -10007 before Init; -10031 for a subDir with '/', "." or "..", or a
  // storage directory with a ".." component; the conversion's status;
  // -10016 when the directory cannot be made, -10012 when the file cannot be
  // written, -10008 when memory runs out.
  virtual int SaveFrame(const char* data, int length, ImageForVerifyConf conf, int frameIndex,
                        int64_t timestampMs, const std::string& subDir);
  // The captor's best frame; 0 x 0 without pixels before any frame or captor.
  virtual CardCaptureBestFrameForJava GetBestFrame();

  // The default factory: loads <modelPath>/<side>_idcard_auto_captor_config.json
  // and ..._model.json with "common_path" set to modelPath + "/", then
  // initialises a FrontIdcardAutoCaptor or BackIdcardAutoCaptor.
  static int CreateCardCaptor(int side, const std::string& modelPath,
                              std::shared_ptr<CardCaptor>* captor);

 private:
  int ProcessFrame(const char* data, int length, const ImageForVerifyConf& conf,
                   int64_t timestampMs);
  int WriteFrame(const char* data, int length, const ImageForVerifyConf& conf, int frameIndex,
                 int64_t timestampMs, const std::string& subDir);

  CardCaptorFactory mFactory;
  std::string mSdcardPath;
  std::string mSessionName;
  std::shared_ptr<CardCaptor> mpCaptor;
};

// The record of an RGB image: its size and a new array of its pixels (null when empty).
CardCaptureBestFrameForJava MakeBestFrameForJava(const ImageBaseCImg<unsigned char>& image);

}  // namespace module
}  // namespace face
}  // namespace tavri
