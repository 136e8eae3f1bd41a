// The import of the older flat face-record form: LegacyFaceRecord::FromJson,
// then FaceResult::FromLegacyRecord without images. The converted record,
// written by ToJson, reads back to the same JSON through its compact text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "face/common/face_result.h"
#include "face/common/legacy_face_record.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::JsonConfigHelper helper;
  if (helper.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), true) != 0) {
    return 0;
  }
  tavri::face::LegacyFaceRecord legacy;
  if (legacy.FromJson(helper.GetRoot()) != 0) return 0;
  tavri::face::FaceResult record;
  if (record.FromLegacyRecord(legacy, false) != 0) return 0;

  tavri::JsonConfigHelper written;
  written.SetRoot(record.ToJson());
  tavri::JsonConfigHelper reread;
  TAVRI_FUZZ_CHECK(reread.LoadFromString(written.ToCompactString(), false) == 0);
  tavri::face::FaceResult back;
  TAVRI_FUZZ_CHECK(back.FromJson(reread.GetRoot()) == 0);
  TAVRI_FUZZ_CHECK_JSON_EQ(back.ToJson(), written.GetRoot());
  return 0;
}
