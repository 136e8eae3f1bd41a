/*
 * Loads the configuration and models of the face finder and runs them as a chain: detection,
 * landmarks, confidence, suppression. The param and model loaders walk the same JSON tree and pass
 * the common path down to each sub-object. Init then combines what the param enables with what the
 * model loaded into the ready flags, which the inference methods test before they use a regressor
 * or the filter. Detection suppresses overlapping faces itself when the score type is the
 * detection score; otherwise that can wait until the confidences exist. Init has to succeed before
 * any inference call.
 */
#include "face/algorithm/detalign/face_detector_with_alignment.h"

#include <cmath>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace {

// One constant for both calls, because the timer must be stopped under the name it was started
// with.
constexpr char kDetectionTimer[] =
    "FaceDetectorWithAlignment::InferenceThreadUnsafe--DoDetectionOnlyThreadUnsafe";

// A copy of member key with "common_path" (and optionally "enable_encrypt")
// set; a member that is not an object raises the JSON library's exception.
Json::Value WithCommonPath(const Json::Value& config, const char* key, const std::string& commonPath) {
  // Works on a copy, so the caller's tree keeps its values while a "common_path" already in the
  // member is overwritten.
  Json::Value member = config[key];
  member["common_path"] = commonPath;
  return member;
}

// The bool member key of an object, or fallback when it is absent.
int GetFlag(const Json::Value& object, const char* key, bool fallback, bool* out) {
  JsonConfigHelper json;
  json = object;
  *out = fallback;
  // The fallback is stored first, so an absent key counts as success with that value.
  return json.HasKey(key) ? json.GetBool(key, out) : status::kOk;
}

// A regressor's member key when present: *enabled := its "is_enable" (or
// fallback), and load(member) when enabled. An absent member, or one that
// fails to load, is disabled.
template <typename MakeMember, typename LoadMember>
int LoadSwitchable(const JsonConfigHelper& json, const char* key, bool fallback,
                   MakeMember makeMember, bool* enabled, LoadMember load) {
  *enabled = false;
  // The fallback does not apply here: an absent member stays disabled even when the fallback is
  // true. It speaks only for a present member without "is_enable".
  if (!json.HasKey(key)) return status::kOk;
  const Json::Value member = makeMember(key);
  int code = GetFlag(member, "is_enable", fallback, enabled);
  if (code == 0 && *enabled) code = load(member);
  // GetFlag may already have set the flag to true, so a failed load has to take it back.
  if (code != 0) *enabled = false;
  return code;
}

int LoadFileWithPath(const std::string& path, const std::string& commonPath, JsonConfigHelper* json) {
  const int code = json->LoadFromFile(path);
  if (code != 0) return code;
  // Replaces whatever the file says, so the paths below follow the directory the caller gave.
  json->GetMember("common_path") = commonPath;
  return status::kOk;
}

// "common_path" and "config_path" of an adapter's text.
int ReadAdapterText(const std::string& text, std::string* commonPath, std::string* configPath) {
  JsonConfigHelper json;
  int code = json.LoadFromString(text, true);
  if (code != 0) return code;
  // Both keys are required; the first one that fails decides the status.
  code = json.GetString("common_path", commonPath);
  if (code != 0) return code;
  return json.GetString("config_path", configPath);
}

// A window side or edge length from a fraction: halves away from zero,
// negative values 0.
unsigned RoundToLength(double v) { return TruncateToUnsigned(std::round(v)); }

}  // namespace

int FaceDetectorWithAlignmentParam::LoadFromFile(const std::string& configPath,
                                                 const std::string& commonPath) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    // A slash is inserted here: "/data" and "det.json" give "/data/det.json".
    const int code = LoadFileWithPath(commonPath + "/" + configPath, commonPath, &json);
    if (code != 0) return code;
    return Load(json.GetRoot());
  });
}

int FaceDetectorWithAlignmentParam::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    // Everything is collected in a local object and moved over at the end, so an early return
    // keeps the parameters loaded before.
    FaceDetectorWithAlignmentParam p;
    std::string commonPath;
    if (json.HasKey("common_path")) json.GetString("common_path", &commonPath);

    if (!json.HasKey("detector")) return status::kJsonKeyMissing;
    int code = p.mDetector.Load(WithCommonPath(config, "detector", commonPath));
    if (code != 0) return code;

    auto withPath = [&](const char* key) { return WithCommonPath(config, key, commonPath); };
    // LBF is on by default and HSR is off: {"lbf_regressor": {}} enables LBF, while
    // {"hsr_regressor": {}} leaves HSR disabled. The model loader uses the same fallbacks, and the
    // two must agree, or Init would find a regressor enabled without its model.
    code = LoadSwitchable(json, "lbf_regressor", true, withPath, &p.mLbfEnabled,
                          [&](const Json::Value& member) { return p.mLbf.Load(member); });
    if (code != 0) return code;
    code = LoadSwitchable(json, "hsr_regressor", false, withPath, &p.mHsrEnabled,
                          [&](const Json::Value& member) { return p.mHsr.Load(member); });
    if (code != 0) return code;
    if (json.HasKey("dl_regressor")) {
      JsonConfigHelper dl;
      dl = config["dl_regressor"];
      // Without this path "is_enable" is not even looked at and the DL flag stays false.
      if (dl.HasKey("dl_align_config_path")) {
        code = GetFlag(dl.GetRoot(), "is_enable", false, &p.mDlEnabled);
        if (code != 0) return code;
        std::string path;
        dl.GetString("dl_align_config_path", &path);
        JsonConfigHelper dlConfig;
        // Read whether or not the flag is on, so an unreadable file fails the whole load even with
        // "is_enable" false.
        code = LoadFileWithPath(commonPath + "/" + path, commonPath, &dlConfig);
        if (code != 0) return code;
        p.mDlConfig = dlConfig.GetRoot();
      }
      const std::pair<const char*, double*> settings[] = {
          {"left_eye_origin_x", &p.mLeftEyeOriginX}, {"left_eye_origin_y", &p.mLeftEyeOriginY},
          {"left_eye_crop_x", &p.mLeftEyeCropX},     {"left_eye_crop_y", &p.mLeftEyeCropY},
          {"dl_regression_input_img_h", &p.mDlInputHeight},
          {"dl_regression_input_img_w", &p.mDlInputWidth}};
      // Absent keys keep the defaults of the struct. The loop does not depend on
      // "dl_align_config_path".
      for (const auto& [key, value] : settings) {
        if (dl.HasKey(key)) dl.GetDouble(key, value);
      }
    }
    if (json.HasKey("landmark_based_face_classifier")) {
      JsonConfigHelper filter;
      filter = WithCommonPath(config, "landmark_based_face_classifier", commonPath);
      // Once the member is present its threshold is required. Presence alone enables the filter;
      // no "is_enable" is consulted.
      code = filter.GetDouble("threshold", &p.mFilterThreshold);
      if (code != 0) return code;
      p.mFilterEnabled = true;
    }
    p.mSecondFilterEnabled = false;  // "caffe_filter" has no effect
    if (json.HasKey("nms")) {
      code = p.mNms.Load(WithCommonPath(config, "nms", commonPath));
      if (code != 0) return code;
    }
    // Suppression is done here: the detector's own merge keeps every candidate.
    p.mDetector.mScan.mOverlap = 2.0;
    if (json.HasKey("infer_mode")) json.GetInt("infer_mode", &p.mInferMode);
    if (json.HasKey("det_scale_offset")) json.GetInt("det_scale_offset", &p.mDetScaleOffset);
    if (json.HasKey("max_faces_allowed")) json.GetInt("max_faces_allowed", &p.mMaxFacesAllowed);
    *this = std::move(p);
    return status::kOk;
  });
}

int FaceDetectorWithAlignmentModel::LoadFromFile(const std::string& configPath,
                                                 const std::string& commonPath, bool enableEncrypt) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    const int code = LoadFileWithPath(commonPath + "/" + configPath, commonPath, &json);
    if (code != 0) return code;
    // Written after the file has been read, so the argument wins over an "enable_encrypt" in the
    // file.
    json.GetMember("enable_encrypt") = enableEncrypt;
    return Load(json.GetRoot());
  });
}

int FaceDetectorWithAlignmentModel::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    std::string commonPath;
    bool encrypt = false;
    if (json.HasKey("common_path")) json.GetString("common_path", &commonPath);
    if (json.HasKey("enable_encrypt")) json.GetBool("enable_encrypt", &encrypt);
    // For the detector and both regressors; the top-level values replace any the member has of its
    // own.
    auto withPaths = [&](const char* key) {
      Json::Value member = WithCommonPath(config, key, commonPath);
      member["enable_encrypt"] = encrypt;
      return member;
    };
    // Unlike the parameters, the models are loaded straight into this object. Clearing the flags
    // first keeps an earlier load's true from surviving when a later step returns early.
    mLbfLoaded = mHsrLoaded = mFilterLoaded = false;

    if (!json.HasKey("detector")) return status::kJsonKeyMissing;
    int code = mDetector.Load(withPaths("detector"));
    if (code != 0) return code;
    code = LoadSwitchable(json, "lbf_regressor", true, withPaths, &mLbfLoaded,
                          [&](const Json::Value& member) { return mLbf.Load(member); });
    if (code != 0) return code;
    code = LoadSwitchable(json, "hsr_regressor", false, withPaths, &mHsrLoaded,
                          [&](const Json::Value& member) { return mHsr.Load(member); });
    if (code != 0) return code;
    if (json.HasKey("landmark_based_face_classifier")) {
      // Loaded whenever the member is present, matching the param side. It receives the common
      // path but not "enable_encrypt".
      code = mFilter.Load(WithCommonPath(config, "landmark_based_face_classifier", commonPath));
      if (code != 0) return code;
      mFilterLoaded = true;
    }
    return status::kOk;
  });
}

int FaceDetectorWithAlignmentParamAdapter::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    std::string commonPath, configPath;
    const int code = ReadAdapterText(config, &commonPath, &configPath);
    if (code != 0) return code;
    return mParam.LoadFromFile(configPath, commonPath);
  });
}

int FaceDetectorWithAlignmentModelAdapter::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    std::string commonPath, configPath;
    const int code = ReadAdapterText(config, &commonPath, &configPath);
    if (code != 0) return code;
    // Passes false, which overrides an "enable_encrypt" set in the configuration file.
    return mModel.LoadFromFile(configPath, commonPath, false);
  });
}

int FaceDetectorWithAlignment::Init(const FaceDetectorWithAlignmentParam& param,
                                    const FaceDetectorWithAlignmentModel* model) {
  if (model == nullptr) return status::kInvalidInput;
  mParam = param;
  mModel = model;
  // Ready needs both sides: the param enables the part and the model has loaded it. A model loaded
  // for a disabled part is simply not used.
  mLbfReady = param.mLbfEnabled && model->mLbfLoaded;
  mHsrReady = param.mHsrEnabled && model->mHsrLoaded;
  mFilterReady = param.mFilterEnabled && model->mFilterLoaded;
  int code = mDetector.Init(mParam.mDetector, &model->mDetector);
  if (code != 0) return code;
  if (mParam.mLbfEnabled) {
    // An enabled regressor without a loaded model is still initialised, with a null model; the
    // status it returns decides whether Init goes on.
    code = mLbf.Init(mParam.mLbf, mLbfReady ? &model->mLbf : nullptr);
    if (code != 0) return code;
  }
  if (mParam.mHsrEnabled) {
    code = mHsr.Init(mParam.mHsr, mHsrReady ? &model->mHsr : nullptr);
    if (code != 0) return code;
  }
  if (mParam.mFilterEnabled) {
    code = mFilter.Init(mParam.mFilterThreshold, mFilterReady ? &model->mFilter : nullptr);
    if (code != 0) return code;
  }
  return status::kOk;
}

int FaceDetectorWithAlignment::DoDetectionOnlyThreadUnsafe(
    const ImageBaseCImg<unsigned char>& gray, std::vector<FaceResult>* out,
    const FaceDetectorWithAlignmentInferOption& option) {
  if (out == nullptr) return status::kInvalidInput;
  if (gray.GetChannels() != 1) return status::kWrongChannelCount;
  const unsigned width = gray.GetWidth(), height = gray.GetHeight();
  // A copy, so the ratios of one call do not change the configured sizes for the next.
  DetectorScanSizes sizes = mParam.mDetector.mScan.mSizes;
  Rect search(0, 0, width, height);
  // Both sides come from the image width, which makes the limits square. At width 640, ratios 0.1
  // and 0.5 give windows from 64 to 320 pixels, whatever the height.
  if (option.mUseSizeRatio) {
    sizes.mMinWSize = sizes.mMinHSize = RoundToLength(option.mMinSizeRatio * width);
    sizes.mMaxWSize = sizes.mMaxHSize = RoundToLength(option.mMaxSizeRatio * width);
  }
  // Origin and size are rounded separately. At width 640, x1 = 0.25 and x2 = 0.75 give a left edge
  // of 160 and a width of 320. Intersecting with the whole image then cuts off what lies outside
  // it.
  if (option.mUseSearchArea) {
    // An inverted area (x2 < x1 or y2 < y1) has no pixels.
    const Rect area(RoundHalfAwayFromZero(option.mSearchX1 * width),
                    RoundHalfAwayFromZero(option.mSearchY1 * height),
                    RoundToLength((option.mSearchX2 - option.mSearchX1) * width),
                    RoundToLength((option.mSearchY2 - option.mSearchY1) * height));
    search = search.GetIntersection(area);
  }
  std::vector<DetectedRect> detections;
  int code = mDetector.Detect(gray, search, sizes, &detections);
  if (code != 0) return code;
  // Built apart from *out, so a failed detection leaves the caller's vector as it was.
  std::vector<FaceResult> faces(detections.size());
  for (size_t i = 0; i < detections.size(); ++i) {
    faces[i].mFaceDet = std::move(detections[i]);
    faces[i].mFaceDet.mDetType = 1;
    faces[i].mFaceDet.mEnabled = true;
    // Set before any landmarks exist. InferenceThreadUnsafe does not set it again, so its faces
    // carry the flag from here.
    faces[i].mFaceAlign.mEnabled = true;
  }
  *out = std::move(faces);
  // With any other score type the candidates are returned unsuppressed, since the alignment
  // confidence is not known at this stage.
  if (mParam.mNms.mScoreType != NmsParam::kScoreDetection) return status::kOk;
  return NonMaximumSuppression(*out, mParam.mNms, out);
}

int FaceDetectorWithAlignment::InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                                     std::vector<FaceResult>* out,
                                                     const FaceDetectorWithAlignmentInferOption& option) {
  if (out == nullptr) return status::kInvalidInput;
  // A one-channel image is already grey: no working copy.
  ImageBaseCImg<unsigned char> converted;
  // The input is const, so a colour image is converted in a copy.
  if (image.GetChannels() != 1) {
    converted = image;
    const int code = converted.ConvertToGray();
    if (code != 0) return code;
  }
  // Binds to one of the two existing images without copying pixels; converted must therefore live
  // as long as gray is used.
  const ImageBaseCImg<unsigned char>& gray = image.GetChannels() == 1 ? image : converted;

  StartTimer(kDetectionTimer);
  int code = DoDetectionOnlyThreadUnsafe(gray, out, FaceDetectorWithAlignmentInferOption(option));
  // Stopped before the status is checked, so a failed detection does not leave the timer running.
  StopTimer(kDetectionTimer);
  if (code != 0) return code;

  for (FaceResult& face : *out) {
    // Tested inside the loop, so an image without faces succeeds even when HSR has no model. LBF
    // is not used on this path, even if it is enabled.
    if (!mHsrReady) return status::kNotInitialized;
    code = mHsr.Inference(gray, face.mFaceDet, &face.mFaceAlign.mLandmarks);
    if (code != 0) return code;
    // Tests enabled rather than ready: a filter that is switched on but has no model makes
    // Classify report an error instead of being skipped.
    if (mParam.mFilterEnabled) {
      code = Classify(gray, &face);
      if (code != 0) return code;
    }
  }
  // Has to follow the loop, because it compares confidences that Classify writes face by face.
  if (mParam.mNms.mScoreType != NmsParam::kScoreAlignment) return status::kOk;
  return NonMaximumSuppression(*out, mParam.mNms, out);
}

int FaceDetectorWithAlignment::DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                                           FaceResult* face, bool reverseScan) {
  if (face == nullptr) return status::kInvalidInput;
  StartTimer("alignment");
  int code = status::kOk;
  // The DL flag matters only together with reverseScan; without it the call goes on to LBF or HSR.
  if (reverseScan && mParam.mDlEnabled) {
    code = status::kNotSupported;
  } else if (mParam.mLbfEnabled) {
    // LBF takes precedence when enabled. If its model is missing the call fails and does not fall
    // back to HSR. The regressor gets the image as passed in, with no grey conversion.
    code = mLbfReady ? mLbf.Inference(image, face->mFaceDet, &face->mFaceAlign.mLandmarks)
                     : status::kNotInitialized;
  } else {
    code = mHsrReady ? mHsr.Inference(image, face->mFaceDet, &face->mFaceAlign.mLandmarks)
                     : status::kNotInitialized;
  }
  // All branches store their status and meet here, so the timer is stopped on failure too.
  StopTimer("alignment");
  if (code != 0) return code;

  if (!mParam.mFilterEnabled) {
    face->mFaceAlign.mEnabled = true;
    return status::kOk;
  }
  StartTimer("landmark_filter");
  // The filter works on one channel, so a colour image is converted only now, after the landmarks
  // have been found and only if the filter is enabled.
  if (image.GetChannels() == 1) {
    code = Classify(image, face);
  } else {
    ImageBaseCImg<unsigned char> gray;
    code = image.GetGray(&gray);
    if (code == 0) code = Classify(gray, face);
  }
  StopTimer("landmark_filter");
  if (code != 0) return code;
  // Reached only when landmarks and confidence both succeeded; after a failure the flag keeps the
  // value it had on entry.
  face->mFaceAlign.mEnabled = true;
  return status::kOk;
}

int FaceDetectorWithAlignment::Classify(const ImageBaseCImg<unsigned char>& gray, FaceResult* face) const {
  // The readiness check for both inference paths. Callers must have filled the landmarks first, as
  // the confidence is computed from them and the grey image.
  if (!mFilterReady) return status::kNotInitialized;
  return mFilter.Classify(gray, face->mFaceAlign.mLandmarks, &face->mFaceAlign.mAlignConfidence);
}

}  // namespace face
}  // namespace tavri
