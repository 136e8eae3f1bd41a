// Parameter texts of the front captor and its sharpness classifier (the
// front-captor fixture's), a sharpness model text, and card frames.
#include "common/config/json_config_helper.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/front_captor_fixture.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace fuzz {
namespace {

// Harness input 3: size, pixels.
std::string FrameInput(const ImageBaseCImg<unsigned char>& card, unsigned w, unsigned h) {
  ImageBaseCImg<unsigned char> frame;
  card.GetResized(w, h, &frame, 1);
  std::string bytes = {'\x03', char((w - 1) & 0xFF), char((w - 1) >> 8), char((h - 1) & 0xFF), char((h - 1) >> 8)};
  bytes.append(reinterpret_cast<const char*>(frame.GetData()), size_t(w) * h * 3);
  return bytes;
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  test::FrontCaptorFixture fixture;
  if (!fixture.Write()) return seeds;
  seeds.push_back({"captor_param", std::string(1, '\0') + test::CompactJson(fixture.ParamJson())});
  JsonConfigHelper sharpness;
  sharpness.LoadFromFile(fixture.Dir() + "/fuzzy_config.json");
  sharpness.GetMember("common_path") = "/models/";
  const std::string text = sharpness.ToCompactString();
  seeds.push_back({"sharpness_param", "\x01" + text});
  seeds.push_back({"sharpness_model", "\x02" + text});
  seeds.push_back({"frame_good", FrameInput(fixture.Good(), 320, 202)});
  seeds.push_back({"frame_glare", FrameInput(fixture.GlarePatch(), 320, 202)});
  seeds.push_back({"frame_small", FrameInput(fixture.Good(), 40, 25)});
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
