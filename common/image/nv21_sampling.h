// Sampling core of the NV21 conversion on raw buffers: the row and column
// tables of one configuration, then one pass writing the four output planes.
#pragma once

#include <cstdint>

namespace tavri {
namespace nv21 {

// A validated configuration: positive sizes, even frame sizes, a margin >= 0,
// finite percent and offset, a rotation of 0, 90, 180 or 270.
struct Config {
  int frameWidth;
  int frameHeight;
  int targetWidth;
  int targetHeight;
  float horizontalPercent;
  float verticalOffset;
  int rotation;
  int margin;
  bool flip;
};

// The four output planes, each (targetWidth + 2*margin) x targetHeight,
// row-major with a row stride of targetWidth + 2*margin bytes.
struct Planes {
  unsigned char* r;
  unsigned char* g;
  unsigned char* b;
  unsigned char* gray;
};

// Converts frame (frameWidth*frameHeight*3/2 bytes) into planes. Every
// sampled position is clamped into the frame.
void Convert(const unsigned char* frame, const Config& config, const Planes& planes);

}  // namespace nv21
}  // namespace tavri
