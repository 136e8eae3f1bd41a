// The seeds shared by the two face record harnesses.
#pragma once

#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// Older flat records of versions 0.1, 0.2, 0.3 and 0.5.
std::vector<std::string> LegacyRecordTexts();
// The seeds of face_record_fuzzer.
std::vector<Seed> FaceRecordSeeds();

}  // namespace fuzz
}  // namespace tavri
