// Parameter and model texts of the identity-number reader, and small
// synthetic card fronts (eye distance 20) with their face records.
#include "common/config/json_config_helper.h"
#include "face/common/face_result.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/synthetic_card.h"

namespace tavri {
namespace fuzz {
namespace {

// Harness input 2: options, size, pixels, face record.
std::string CardInput(double tilt, unsigned char options) {
  test::SyntheticCardOptions card;
  card.eyeDistance = 20;
  card.tiltDegrees = tilt;
  test::SyntheticCardFront front;
  test::MakeSyntheticCardFront(card, &front);
  const unsigned w = front.image.GetWidth(), h = front.image.GetHeight();
  // The harness reads each size as (value % 320) + 1.
  std::string bytes = {'\x02', char(options), char((w - 1) & 0xFF), char((w - 1) >> 8), char((h - 1) & 0xFF),
                       char((h - 1) >> 8)};
  bytes.append(reinterpret_cast<const char*>(front.image.GetData()), size_t(w) * h * 3);
  JsonConfigHelper record;
  record.SetRoot(front.face.ToJson());
  bytes += record.ToCompactString();
  return bytes;
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const std::vector<std::string> params = {
      "{}",
      "{\"not_use_name_normalizer\": true, \"width\": 24, \"height\": 36, \"hogBinSize\": 4}",
      "{\"detectX\": -6.5, \"detectY\": 2.5, \"detectW\": 10, \"detectH\": 3, \"windowsRatio\": 0, "
      "\"enlarge\": 0, \"fillSize\": -1, \"idDigitals\": 18}",
      "{\"idDigitals\": 17, \"enlarge\": -1}",
  };
  for (size_t i = 0; i < params.size(); ++i) {
    seeds.push_back({"param_" + std::to_string(i), std::string(1, '\0') + params[i]});
    std::string encoded;
    InvertBytes(params[i], &encoded);
    seeds.push_back({"param_encoded_" + std::to_string(i), std::string(1, '\0') + encoded});
  }
  seeds.push_back({"model", "\x01{\"common_path\": \"/models/\", \"modelPath\": \"digits.bin\"}"});
  seeds.push_back({"card", CardInput(0.0, 0)});
  seeds.push_back({"card_tilted_checked", CardInput(3.0, 3)});
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
