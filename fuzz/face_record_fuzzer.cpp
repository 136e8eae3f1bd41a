// The face record JSON forms: FaceResult (current and older versions) and
// FacialLandmarks. Input: one byte choosing the form, then the JSON text.
// What a reader accepts, written by ToJson, reads back through its compact
// text; written once more it is a fixed point (a part read only in part, as
// the record form allows, may be normalised by the first pass).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavri::JsonConfigHelper;

// json, through its compact text.
Json::Value Reread(const Json::Value& json) {
  JsonConfigHelper helper;
  helper.SetRoot(json);
  JsonConfigHelper again;
  TAVRI_FUZZ_CHECK(again.LoadFromString(helper.ToCompactString(), false) == 0);
  return again.GetRoot();
}

void CheckFaceResult(const Json::Value& root) {
  tavri::face::FaceResult record;
  if (record.FromJson(root) != 0) return;
  tavri::face::FaceResult once;
  TAVRI_FUZZ_CHECK(once.FromJson(Reread(record.ToJson())) == 0);
  const Json::Value written = once.ToJson();
  tavri::face::FaceResult back;
  TAVRI_FUZZ_CHECK(back.FromJson(Reread(written)) == 0);
  TAVRI_FUZZ_CHECK_JSON_EQ(back.ToJson(), written);
}

void CheckLandmarks(const Json::Value& root) {
  tavri::face::FacialLandmarks set;
  if (set.FromJson(root) != 0) return;
  Json::Value first;
  TAVRI_FUZZ_CHECK(set.ToJson(first) == 0);
  tavri::face::FacialLandmarks once;
  TAVRI_FUZZ_CHECK(once.FromJson(Reread(first)) == 0);
  Json::Value written;
  TAVRI_FUZZ_CHECK(once.ToJson(written) == 0);
  tavri::face::FacialLandmarks back;
  TAVRI_FUZZ_CHECK(back.FromJson(Reread(written)) == 0);
  Json::Value again;
  TAVRI_FUZZ_CHECK(back.ToJson(again) == 0);
  TAVRI_FUZZ_CHECK_JSON_EQ(again, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  JsonConfigHelper helper;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (helper.LoadFromString(text, true) != 0) return 0;
  if (data[0] % 2 == 0) {
    CheckFaceResult(helper.GetRoot());
  } else {
    CheckLandmarks(helper.GetRoot());
  }
  return 0;
}
