// idcard_recording_writer <side 1|2> <model dir> <recording dir> [sensor turn 0|90|180|270]
// Writes the captor's model directory for the side (1 front, 2 back) and a
// recording of a whole capture of a synthetic card in the layout the drivers
// read (manifest.txt with the conf line and one frame line per NV21 file),
// with the expected answers (expected.txt), the best frame's index and size
// (best.txt) and its pixels as little-endian ARGB ints (best.argb). The
// sensor turn defaults to 90.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/utility/file_utility.h"
#include "testsupport/idcard_recording.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s <side 1|2> <model dir> <recording dir> [sensor turn]\n", argv[0]);
    return 2;
  }
  const std::string side = argv[1], models = argv[2], dir = argv[3];
  const std::string turn = argc > 4 ? argv[4] : "90";
  if ((side != "1" && side != "2") || (turn != "0" && turn != "90" && turn != "180" && turn != "270")) {
    std::fprintf(stderr, "side must be 1 or 2, the sensor turn 0, 90, 180 or 270\n");
    return 2;
  }
  if (tavri::CreateDirectories(models, false) != 0) {
    std::fprintf(stderr, "cannot create %s\n", models.c_str());
    return 1;
  }
  tavri::test::IdcardRecording recording;
  // The writers report their failures through the test framework.
  if (!tavri::test::WriteIdcardModelDirectory(std::atoi(side.c_str()), models) ||
      !tavri::test::MakeIdcardRecording(std::atoi(side.c_str()), std::atoi(turn.c_str()), &recording) ||
      testing::UnitTest::GetInstance()->Failed()) {
    std::fprintf(stderr, "cannot write the model directory or the frames\n");
    return 1;
  }
  if (!tavri::test::WriteIdcardRecording(recording, dir)) {
    std::fprintf(stderr, "cannot write the recording into %s\n", dir.c_str());
    return 1;
  }
  std::printf("%zu frames in %s, models in %s\n", recording.frames.size(), dir.c_str(), models.c_str());
  return 0;
}
