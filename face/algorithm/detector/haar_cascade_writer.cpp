/*
 * Turns a cascade description into the byte string the readers take, and builds the JSON that
 * points at such a file. Both writers start with the same header and then append stage by stage,
 * low byte first and without padding on any host. Nothing is checked, so a cascade with impossible
 * counts or edges is written as given.
 */
#include "face/algorithm/detector/haar_cascade_writer.h"

#include <cstring>

#include <json/value.h>

#include "common/config/json_config_helper.h"

namespace tavri {
namespace {

void U8(std::string* out, uint32_t v) { out->push_back(char(uint8_t(v))); }
void U16(std::string* out, uint32_t v) {
  U8(out, v);
  U8(out, v >> 8);
}
void U32(std::string* out, uint32_t v) {
  U16(out, v);
  U16(out, v >> 16);
}
void I32(std::string* out, int32_t v) { U32(out, uint32_t(v)); }
// Copies the bit pattern; a conversion to an integer would drop the fraction.
void F32(std::string* out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof(u));
  U32(out, u);
}

// All modes come first, then all name lengths, then the names run together without terminators.
void Header(std::string* out, int32_t width, int32_t height,
            const std::vector<CascadeSource>& sources, size_t stages) {
  I32(out, 0x48414152);
  I32(out, width);
  I32(out, height);
  I32(out, int32_t(sources.size()));
  for (const CascadeSource& s : sources) I32(out, s.mode);
  for (const CascadeSource& s : sources) I32(out, int32_t(s.name.size()));
  for (const CascadeSource& s : sources) out->append(s.name);
  I32(out, int32_t(stages));
}

}  // namespace

std::string WritePlainCascade(const PlainCascade& cascade) {
  std::string out;
  Header(&out, cascade.width, cascade.height, cascade.sources, cascade.stages.size());
  for (const PlainStage& stage : cascade.stages) {
    I32(&out, int32_t(stage.stumps.size()));
    F32(&out, stage.threshold);
    for (const PlainStump& stump : stage.stumps) {
      // One byte holds both numbers: three rectangles on channel 0 give 30, two on channel 1 give
      // 21. A channel of 10 or more would read as a further rectangle.
      U8(&out, uint32_t(stump.rects.size()) * 10 + stump.channel);
      for (const PlainRect& r : stump.rects) {
        U8(&out, r.left);
        U8(&out, r.top);
        U8(&out, r.right);
        U8(&out, r.bottom);
        // A negative weight goes out as two's complement: -1 becomes 255.
        U8(&out, uint8_t(r.weight));
      }
      F32(&out, stump.leftValue);
      F32(&out, stump.rightValue);
      F32(&out, stump.threshold);
    }
  }
  return out;
}

std::string WriteCompactCascade(const CompactCascade& cascade) {
  std::string out;
  Header(&out, cascade.width, cascade.height, cascade.sources, cascade.stages.size());
  for (const CompactStage& stage : cascade.stages) {
    I32(&out, int32_t(stage.stumps.size()));
    F32(&out, stage.threshold);
    // Two zero floats follow the four range ends, so the stumps start 32 bytes into the stage.
    for (float v : {stage.leftMin, stage.leftMax, stage.rightMin, stage.rightMax, 0.f, 0.f})
      F32(&out, v);
    for (const CompactStump& stump : stage.stumps) {
      U8(&out, uint32_t(stump.pattern) * 10 + stump.channel);
      for (uint8_t v : {stump.x, stump.y, stump.w, stump.h}) U8(&out, v);
      U16(&out, stump.qLeft);
      U16(&out, stump.qRight);
      F32(&out, stump.threshold);
    }
  }
  return out;
}

std::string CascadeModelJson(const std::string& commonPath, const std::string& model, int type) {
  Json::Value root(Json::objectValue);
  if (!commonPath.empty()) root["common_path"] = commonPath;
  root["inplane_rotation"]["is_enabled"] = false;
  root["detector"]["model"] = model;
  root["detector"]["det_model_file_type"] = type;
  root["detector"]["win_info_scale"] = 0.0;
  JsonConfigHelper helper;
  helper.SetRoot(root);
  return helper.ToCompactString();
}

}  // namespace tavri
