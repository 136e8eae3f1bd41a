// Writers for the binary cascade forms read by HaarCascadeModel: the plain
// form (type 1) and the compact form (types 3 and 4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavri {

struct CascadeSource {
  int32_t mode;
  std::string name;
};

struct PlainRect {
  uint8_t left, top, right, bottom;  // window pixels, right and bottom exclusive
  int8_t weight;
};

struct PlainStump {
  uint8_t channel;
  std::vector<PlainRect> rects;
  float leftValue, rightValue, threshold;
};

struct PlainStage {
  float threshold;
  std::vector<PlainStump> stumps;
};

struct PlainCascade {
  int32_t width = 24, height = 24;
  std::vector<CascadeSource> sources{{0, "gray"}};
  std::vector<PlainStage> stages;
};

struct CompactStump {
  uint8_t pattern, channel;
  uint8_t x, y, w, h;
  uint16_t qLeft, qRight;
  float threshold;
};

struct CompactStage {
  float threshold;
  float leftMin, leftMax, rightMin, rightMax;
  std::vector<CompactStump> stumps;
};

struct CompactCascade {
  int32_t width = 24, height = 24;
  std::vector<CascadeSource> sources{{0, "gray"}};
  std::vector<CompactStage> stages;
};

std::string WritePlainCascade(const PlainCascade& cascade);
std::string WriteCompactCascade(const CompactCascade& cascade);

// The detector model JSON for a cascade file: {"common_path": commonPath,
// "inplane_rotation": {"is_enabled": false}, "detector": {"model": model,
// "det_model_file_type": type, "win_info_scale": 0}}; without "common_path"
// when commonPath is empty.
std::string CascadeModelJson(const std::string& commonPath, const std::string& model, int type);

}  // namespace tavri
