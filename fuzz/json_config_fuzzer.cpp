// JsonConfigHelper::LoadFromString (plain and byte-complemented), and the
// compact text of whatever it accepts: that text must read back to the same
// value and be its own compact text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavri::JsonConfigHelper helper;
  if (helper.LoadFromString(text, true) != 0) return 0;

  std::string compact;
  TAVRI_FUZZ_CHECK(helper.ToCompactString(&compact) == 0);
  tavri::JsonConfigHelper again;
  TAVRI_FUZZ_CHECK(again.LoadFromString(compact, false) == 0);
  TAVRI_FUZZ_CHECK_JSON_EQ(again.GetRoot(), helper.GetRoot());
  TAVRI_FUZZ_CHECK(again.ToCompactString() == compact);
  return 0;
}
