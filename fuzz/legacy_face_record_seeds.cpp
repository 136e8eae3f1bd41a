/*
 * Turns each text from LegacyRecordTexts, unchanged, into one seed named by its position, from
 * legacy_0 on.
 */
#include "fuzz/face_record_seed_data.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const std::vector<std::string> texts = LegacyRecordTexts();
  for (size_t i = 0; i < texts.size(); ++i) seeds.push_back({"legacy_" + std::to_string(i), texts[i]});
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
