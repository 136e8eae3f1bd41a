/*
 * Builds an ID-card capture from synthetic cards and writes it to disk. The side picks a script of
 * pictures, timestamps and answers; each picture is encoded as a turned NV21 camera frame, and the
 * best one is converted back from its NV21 bytes, so its pixels carry the losses of that round
 * trip. The answers are literals of the script, not the result of running a captor. The writer
 * then stores a filled recording as text and raw files.
 */
#include "testsupport/idcard_recording.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/front_captor_fixture.h"
#include "testsupport/nv21_encoder.h"
#include "testsupport/synthetic_card.h"
#include "testsupport/synthetic_card_back.h"

namespace tavri {
namespace test {
namespace {

constexpr unsigned char kEmptyScene = 96;  // the ground the back card lies on

// One scripted frame. The picture is only pointed to, so the image must outlive the call to
// Record.
struct Shot {
  const ImageBaseCImg<unsigned char>* picture;
  int64_t timestampMs;
  int answer;
};

// shots must not be empty and best must be an index into it, since both are used unchecked. Old
// frames are dropped first, so a recording can be reused; after a failure it is left partly
// filled.
bool Record(int sensorTurn, const std::vector<Shot>& shots, size_t best, IdcardRecording* recording) {
  const ImageBaseCImg<unsigned char>& first = *shots.front().picture;
  recording->frames.clear();
  for (const Shot& shot : shots) {
    EncodedNv21 camera;
    if (EncodeNv21(*shot.picture, sensorTurn, false, &camera) != 0) {
      ADD_FAILURE() << "cannot encode a frame for turn " << sensorTurn;
      return false;
    }
    // Set again for each shot, which gives the same values as long as all pictures have one size.
    // The camera size follows the turn while the target is the upright picture: a 640 x 404 card
    // at 90 degrees comes in as 404 x 640 and goes out as 640 x 404.
    recording->conf = ImageForVerifyConf{camera.width, camera.height, int(first.GetWidth()), int(first.GetHeight()),
                                         1.0f, 0.0f, sensorTurn, 0, false};
    recording->frames.push_back({std::move(camera.bytes), shot.timestampMs, shot.answer});
  }
  // The best frame as the wrapper hands it out: the converted frame as ARGB.
  const ImageForVerifyConf& c = recording->conf;
  const std::vector<unsigned char>& nv21 = recording->frames[best].nv21;
  ImageBaseCImg<unsigned char> rgb, gray;
  if (PrepareImageFromAndroidCameraToRGB(nv21.data(), int(nv21.size()), &rgb, &gray, c.imgWidth, c.imgHeight,
                                         c.targetWidth, c.targetHeight, c.horizontalPercent, c.verticalOffset,
                                         c.preRotationDegree, c.horizontalMargin, c.shouldFlip) != 0) {
    ADD_FAILURE() << "cannot convert the best frame";
    return false;
  }
  recording->bestFrame = best;
  recording->bestWidth = int(rgb.GetWidth());
  recording->bestHeight = int(rgb.GetHeight());
  std::vector<unsigned char> bgra(size_t(rgb.GetWidth()) * rgb.GetHeight() * 4);
  if (ConvertImageToBGRA(rgb, 0, bgra.data()) != 0) {
    ADD_FAILURE() << "cannot convert the best frame to ARGB";
    return false;
  }
  recording->bestArgb.resize(bgra.size() / 4);
  for (size_t i = 0; i < recording->bestArgb.size(); ++i) {
    const unsigned char* p = &bgra[4 * i];
    // Shifting makes the value independent of the host's byte order: the bytes 10 20 30 FF (blue,
    // green, red, alpha) become 0xFF302010.
    recording->bestArgb[i] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  return true;
}

}  // namespace

// A bad turn is refused before the recording is touched, whereas an unknown side is stored in it
// before being refused.
bool MakeIdcardRecording(int side, int sensorTurn, IdcardRecording* recording) {
  if (sensorTurn != 0 && sensorTurn != 90 && sensorTurn != 180 && sensorTurn != 270) {
    ADD_FAILURE() << "sensor turn " << sensorTurn;
    return false;
  }
  recording->side = side;
  if (side == kIdcardBackSide) {
    SyntheticCardBack card, moved;
    SyntheticCardBackOptions options;
    if (!MakeSyntheticCardBack(options, &card)) return false;
    options.place.x += 6;
    if (!MakeSyntheticCardBack(options, &moved)) return false;
    ImageBaseCImg<unsigned char> empty(kCardBackImageWidth, kCardBackImageHeight, 3);
    std::fill(empty.GetData(), empty.GetData() + size_t(kCardBackImageWidth) * kCardBackImageHeight * 3,
              kEmptyScene);
    // The shots point at images local to this block, which live until Record has returned.
    const std::vector<Shot> shots = {{&empty, 1000, 3},      {&empty, 1040, 3},       {&empty, 1080, 3},
                                     {&card.image, 1120, 1}, {&moved.image, 1160, 6}, {&moved.image, 1200, 1},
                                     {&moved.image, 1240, 1}, {&moved.image, 1280, 0}};
    // The first frame counted as stable; the two after it score the same.
    return Record(sensorTurn, shots, 5, recording);
  }
  if (side == kIdcardFrontSide) {
    SyntheticCardFront card;
    if (!MakeSyntheticCardFront(SyntheticCardOptions(), &card)) return false;
    // Start delay 500 ms, captured 300 ms after the reference.
    const std::vector<Shot> shots = {{&card.image, 1000, 2}, {&card.image, 1250, 2}, {&card.image, 1500, 1},
                                     {&card.image, 1650, 1}, {&card.image, 1800, 0}, {&card.image, 1950, 0}};
    // Every frame reads the same: the reference stays the best.
    return Record(sensorTurn, shots, 2, recording);
  }
  ADD_FAILURE() << "side " << side;
  return false;
}

bool WriteIdcardModelDirectory(int side, const std::string& dir) {
  if (side == kIdcardBackSide) {
    WriteBackModelDirectory(dir);
    // The result is read from the running test's failure flag, so a failure recorded earlier in
    // the same test also gives false here.
    return !::testing::Test::HasFailure();
  }
  if (side == kIdcardFrontSide) {
    FrontCaptorFixture fixture(dir);
    return fixture.Write();
  }
  ADD_FAILURE() << "side " << side;
  return false;
}

// Frame files go out first and the other four files last, stopping at the first error, so a failed
// call can leave part of the recording in dir.
bool WriteIdcardRecording(const IdcardRecording& recording, const std::string& dir) {
  if (CreateDirectories(dir, false) != 0) return false;
  const ImageForVerifyConf& c = recording.conf;
  std::ostringstream manifest, expected;
  manifest << "conf " << c.imgWidth << " " << c.imgHeight << " " << c.targetWidth << " " << c.targetHeight << " "
           << c.horizontalPercent << " " << c.verticalOffset << " " << c.preRotationDegree << " "
           << c.horizontalMargin << " " << (c.shouldFlip ? 1 : 0) << "\n";
  for (size_t i = 0; i < recording.frames.size(); ++i) {
    const IdcardRecordingFrame& frame = recording.frames[i];
    char name[32];
    std::snprintf(name, sizeof(name), "%04zu.nv21", i);
    if (WriteStringToFile(dir + "/" + name, std::string(frame.nv21.begin(), frame.nv21.end())) != 0) return false;
    manifest << "frame " << name << " " << frame.timestampMs << "\n";
    expected << i << " " << frame.timestampMs << " " << frame.answer << "\n";
  }
  std::string argb;
  argb.reserve(recording.bestArgb.size() * 4);
  for (const int32_t pixel : recording.bestArgb) {
    // Lowest byte first on any host: 0xFF302010 is stored as 10 20 30 FF.
    for (int shift = 0; shift < 32; shift += 8) argb.push_back(char((uint32_t(pixel) >> shift) & 0xFF));
  }
  const std::string best = std::to_string(recording.bestFrame) + " " + std::to_string(recording.bestWidth) + " " +
                           std::to_string(recording.bestHeight) + "\n";
  return WriteStringToFile(dir + "/manifest.txt", manifest.str()) == 0 &&
         WriteStringToFile(dir + "/expected.txt", expected.str()) == 0 &&
         WriteStringToFile(dir + "/best.txt", best) == 0 && WriteStringToFile(dir + "/best.argb", argb) == 0;
}

}  // namespace test
}  // namespace tavri
