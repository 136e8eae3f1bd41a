#include "fuzz/face_record_seed_data.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() { return FaceRecordSeeds(); }

}  // namespace fuzz
}  // namespace tavri
