/*
 * Turns a JSON text into a working card captor and feeds it camera frames for a Java caller. Init
 * reads two paths, lets the factory build the captor and stores it; later frames are converted to
 * RGB and then either judged by that captor or written to disk. AppendFrame and SaveFrame wrap
 * private workers in a bad_alloc handler, so a lack of memory becomes a status. A null mpCaptor
 * marks the time before the first successful Init and is checked before a frame is touched. The
 * session name, set at construction and by Reset, groups dumped frames in one directory.
 */
#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"

#include <ctime>
#include <new>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/utility/dump_file.h"
#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// The cast drops the fraction of a second, so two names taken within the same second are equal and
// their dumps share a directory.
std::string SessionNameNow() { return TimeToString(time_t(GetCurrentTimeInSeconds()), 8); }

// The compact text of a configuration file with "common_path" set; a file
// that cannot be read gives an object with only that member.
int ConfigText(const std::string& path, const std::string& commonPath, std::string* text) {
  // The status of LoadFromFile is not examined, so an unreadable file shows up later, when the
  // parameter or model Load misses its keys.
  return CatchJsonErrors([&] {
    JsonConfigHelper config;
    config.LoadFromFile(path);
    config.GetMember("common_path") = commonPath;
    return config.ToCompactString(text);
  });
}

// Loads the parameter file, then the model file, and returns the first failing step's status. With
// modelPath "/m" and prefix "back" it reads /m/back_idcard_auto_captor_config.json with
// "common_path" set to "/m/".
template <typename Param, typename Model, typename Captor>
int BuildCaptor(const std::string& modelPath, const char* prefix, std::shared_ptr<CardCaptor>* out) {
  const std::string commonPath = modelPath + "/";
  std::string paramText, modelText;
  int rtn = ConfigText(modelPath + "/" + prefix + "_idcard_auto_captor_config.json", commonPath,
                       &paramText);
  if (rtn != 0) return rtn;
  Param param;
  if ((rtn = param.Load(paramText)) != 0) return rtn;
  rtn = ConfigText(modelPath + "/" + prefix + "_idcard_auto_captor_model.json", commonPath,
                   &modelText);
  if (rtn != 0) return rtn;
  Model model;
  if ((rtn = model.Load(modelText)) != 0) return rtn;
  auto captor = std::make_shared<Captor>();
  // Init gets the addresses of two locals that end with this function, so a captor must take over
  // what it needs from them before Init returns.
  if ((rtn = captor->Init(&model, &param)) != 0) return rtn;
  *out = std::move(captor);
  return status::kOk;
}

int ConvertFrame(const char* data, int length, const ImageForVerifyConf& conf,
                 ImageBaseCImg<unsigned char>* rgb) {
  // The conversion call also requires a gray image. Nothing here uses it, so it lasts only for the
  // call.
  ImageBaseCImg<unsigned char> gray;
  return PrepareImageFromAndroidCameraToRGB(
      reinterpret_cast<const unsigned char*>(data), length, rgb, &gray, conf.imgWidth,
      conf.imgHeight, conf.targetWidth, conf.targetHeight, conf.horizontalPercent,
      conf.verticalOffset, conf.preRotationDegree, conf.horizontalMargin, conf.shouldFlip);
}

}  // namespace

CardCaptureBestFrameForJava MakeBestFrameForJava(const ImageBaseCImg<unsigned char>& image) {
  CardCaptureBestFrameForJava frame;
  if (image.GetWidth() == 0 || image.GetHeight() == 0) return frame;
  frame.width = int32_t(image.GetWidth());
  frame.height = int32_t(image.GetHeight());
  // One int32_t for each pixel gives the four bytes of B, G, R and A: a 4 x 3 image needs 12
  // elements. On a little-endian machine those bytes read back as 0xAARRGGBB.
  frame.pPixels = new int32_t[size_t(frame.width) * size_t(frame.height)]();
  ConvertImageToBGRA(image, 0, reinterpret_cast<unsigned char*>(frame.pPixels));
  return frame;
}

IDCardCaptorAndroidWrapper::IDCardCaptorAndroidWrapper()
    : IDCardCaptorAndroidWrapper(&CreateCardCaptor) {}

IDCardCaptorAndroidWrapper::IDCardCaptorAndroidWrapper(CardCaptorFactory factory)
    : mFactory(std::move(factory)), mSessionName(SessionNameNow()) {}

IDCardCaptorAndroidWrapper::~IDCardCaptorAndroidWrapper() = default;

int IDCardCaptorAndroidWrapper::CreateCardCaptor(int side, const std::string& modelPath,
                                                 std::shared_ptr<CardCaptor>* captor) {
  if (captor == nullptr) return status::kInvalidInput;
  try {
    if (side == IDCARD_BACK) {
      return BuildCaptor<BackIdcardCaptorParam, BackIdcardCaptorModel, BackIdcardAutoCaptor>(
          modelPath, "back", captor);
    }
    return BuildCaptor<FrontIdcardCaptorParam, FrontIdcardCaptorModel, FrontIdcardAutoCaptor>(
        modelPath, "front", captor);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

int IDCardCaptorAndroidWrapper::Init(const std::string& configJson, int side) {
  try {
    JsonConfigHelper config;
    // The status is not examined: a text that does not parse has neither key.
    config.LoadFromString(configJson, true);
    std::string sdcardPath, modelPath;
    int rtn = CatchJsonErrors([&] {
      // The storage path is looked up first, so when both keys are absent its status is the one
      // returned.
      const int found = config.GetString("sdcard_path", &sdcardPath);
      return found != 0 ? found : config.GetString("model_path", &modelPath);
    });
    if (rtn != 0) return rtn;
    std::shared_ptr<CardCaptor> captor;
    rtn = mFactory(side, modelPath, &captor);
    // A factory may report success and still leave the pointer null; refusing that here keeps
    // mpCaptor non-null after a successful Init.
    if (rtn == 0 && captor == nullptr) rtn = status::kObjectMissing;
    if (rtn != 0) return rtn;
    // The members change only after the last step that can fail. The session name is left alone,
    // so dumps after a second Init stay under the earlier session.
    mpCaptor = std::move(captor);
    mSdcardPath = std::move(sdcardPath);
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

int IDCardCaptorAndroidWrapper::Reset() {
  if (mpCaptor == nullptr) return status::kNotInitialized;
  const int rtn = mpCaptor->Reset();
  // The name is renewed even when the captor's own Reset fails; rtn still carries that failure to
  // the caller.
  mSessionName = SessionNameNow();
  return rtn;
}

int IDCardCaptorAndroidWrapper::AppendFrame(const char* data, int length, ImageForVerifyConf conf,
                                            int /*frameIndex*/, int64_t timestampMs,
                                            int /*reserved*/, bool /*saveFlag*/) {
  try {
    return ProcessFrame(data, length, conf, timestampMs);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

int IDCardCaptorAndroidWrapper::ProcessFrame(const char* data, int length,
                                             const ImageForVerifyConf& conf, int64_t timestampMs) {
  if (mpCaptor == nullptr) return status::kNotInitialized;
  ImageBaseCImg<unsigned char> rgb;
  int rtn = ConvertFrame(data, length, conf, &rgb);
  if (rtn != 0) return rtn;
  CardCaptureResult result;
  CardCaptureStatus captureStatus;
  rtn = mpCaptor->ProcessFrame(rgb, &timestampMs, &result, &captureStatus);
  // A non-zero captor status outranks the capture state: code 200 with kNotCaptured returns 200,
  // not the hint.
  if (rtn != 0) return rtn;
  switch (captureStatus.captureState) {
    case kNotCaptured: return result.hintCode;
    case kCaptured: return status::kOk;
    default: return status::kInvalidInput;
  }
}

int IDCardCaptorAndroidWrapper::SaveFrame(const char* data, int length, ImageForVerifyConf conf,
                                          int frameIndex, int64_t timestampMs,
                                          const std::string& subDir) {
  try {
    return WriteFrame(data, length, conf, frameIndex, timestampMs, subDir);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

int IDCardCaptorAndroidWrapper::WriteFrame(const char* data, int length,
                                           const ImageForVerifyConf& conf, int frameIndex,
                                           int64_t timestampMs, const std::string& subDir) {
  if (mpCaptor == nullptr) return status::kNotInitialized;
  // Both names are checked before the conversion and before any directory is made, so a refused
  // name leaves nothing on disk.
  if (!IsSafeDumpName(subDir) || !IsSafeDumpDirectory(mSdcardPath)) return status::kInvalidValue;
  ImageBaseCImg<unsigned char> rgb;
  int rtn = ConvertFrame(data, length, conf, &rgb);
  if (rtn != 0) return rtn;
  // An empty subDir passes the check and leaves a doubled slash, which POSIX treats as one, so the
  // file lands directly in the session directory.
  const std::string dir = mSdcardPath + "/appdata/idcard_captor/" + mSessionName + "/" + subDir + "/";
  if ((rtn = CreateDirectories(dir, false)) != 0) return rtn;
  // Three planes of one byte per pixel: a 12 x 6 frame gives 216 bytes. The size_t cast comes
  // first so that the whole product is computed in that type.
  const size_t bytes = size_t(rgb.GetWidth()) * rgb.GetHeight() * 3;
  return WriteOwnerOnlyFile(dir + FrameDumpName(frameIndex, timestampMs) + ".rgb",
                            std::string(reinterpret_cast<const char*>(rgb.GetData()), bytes));
}

CardCaptureBestFrameForJava IDCardCaptorAndroidWrapper::GetBestFrame() {
  if (mpCaptor == nullptr) return CardCaptureBestFrameForJava();
  return MakeBestFrameForJava(mpCaptor->GetBestFrame().image);
}

}  // namespace module
}  // namespace face
}  // namespace tavri
