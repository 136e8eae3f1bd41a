// A whole ID-card capture as a camera would record it: the captor's model
// directory and the NV21 frames of synthetic cards, with what the wrapper
// answers to each frame and the best frame it keeps.
//
// Back (side 2): three frames without a card (3), the card (1, the
// reference), the card moved 6 pixels to the right (6, the new reference),
// then the moved card three more times (1, 1, 0: captured at the third
// stable frame). Front (side 1): the card during the start delay (2, 2), at
// its end (1, the reference), held still (1), captured (0) and still 0 after.
//
// The frames come from a sensor turned by sensorTurn degrees (0, 90, 180 or
// 270): preRotationDegree = sensorTurn turns them upright again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/image/image_helper.h"

namespace tavri {
namespace test {

struct IdcardRecordingFrame {
  std::vector<unsigned char> nv21;
  int64_t timestampMs = 0;
  int answer = 0;  // the wrapper's answer
};

struct IdcardRecording {
  int side = 0;
  ImageForVerifyConf conf;  // the nine values of the manifest's conf line
  std::vector<IdcardRecordingFrame> frames;
  size_t bestFrame = 0;     // index of the frame the captor keeps
  int bestWidth = 0;        // the converted best frame
  int bestHeight = 0;
  std::vector<int32_t> bestArgb;  // row-major 0xFFRRGGBB
};

constexpr int kIdcardFrontSide = 1;
constexpr int kIdcardBackSide = 2;

// The frames and answers of a capture; false (and a failed test) for another
// side or turn or when a card cannot be drawn.
bool MakeIdcardRecording(int side, int sensorTurn, IdcardRecording* recording);

// The captor's files for side into dir (which must exist): the wrapper's
// "model_path". False (and a failed test) on error.
bool WriteIdcardModelDirectory(int side, const std::string& dir);

// Writes the recording into dir (created when missing):
//   manifest.txt   "conf" and the nine values, then "frame <file> <timestamp ms>" per frame
//   NNNN.nv21      the frames
//   expected.txt   "<index> <timestamp ms> <answer>" per frame
//   best.txt       "<frame index> <width> <height>"
//   best.argb      width x height little-endian int32 pixels
// False on a write error.
bool WriteIdcardRecording(const IdcardRecording& recording, const std::string& dir);

}  // namespace test
}  // namespace tavri
