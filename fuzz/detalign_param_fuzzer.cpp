// FaceDetectorWithAlignmentParam::Load on a configuration text, below a
// directory that holds one DL configuration file, "dl.json". An accepted
// configuration always leaves suppression to this class (detector overlap
// 2.0), enables the filter exactly when it is configured and never the
// second filter.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "fuzz/fuzz_check.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char path[] = "/tmp/tavri-fuzz-detalign-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    if (tavri::WriteStringToFile(std::string(path) + "/dl.json", R"({"net": "dl"})") != 0) std::abort();
    return std::string(path);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::JsonConfigHelper json;
  if (json.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), true) != 0 ||
      !json.GetRoot().isObject()) {
    return 0;
  }
  json.GetRoot()["common_path"] = Dir();
  tavri::face::FaceDetectorWithAlignmentParam param;
  if (param.Load(json.GetRoot()) != 0) return 0;
  TAVRI_FUZZ_CHECK(param.mDetector.mScan.mOverlap == 2.0);
  TAVRI_FUZZ_CHECK(param.mFilterEnabled == json.HasKey("landmark_based_face_classifier"));
  TAVRI_FUZZ_CHECK(!param.mSecondFilterEnabled);
  if (!param.mDlConfig.isNull()) TAVRI_FUZZ_CHECK(param.mDlConfig["common_path"].asString() == Dir());
  return 0;
}
