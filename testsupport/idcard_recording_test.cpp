/*
 * Plays prepared ID card recordings, one per side and sensor turn, through a captor and through
 * the Android wrapper, and compares each frame's answer and the final best frame with what the
 * recording expects. The direct path converts the NV21 bytes itself and folds the captor's code,
 * status and result into one number, so both paths share one list of answers. Two further tests
 * cover the recording's files on disk and the sides and turns it refuses.
 */
#include "testsupport/idcard_recording.h"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"
#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace test {
namespace {

using face::module::CardCaptor;
using face::module::CardCaptorModel;
using face::module::CardCaptorParam;

// The compact text of a file of dir with "common_path" set to dir + "/".
std::string ConfigText(const std::string& dir, const std::string& file) {
  // The checks are EXPECT rather than ASSERT because an ASSERT can only return from a void
  // function; after a failure the text is still built from whatever was read.
  std::string text;
  EXPECT_EQ(ReadFileToString(dir + "/" + file, &text), 0) << file;
  JsonConfigHelper json;
  EXPECT_EQ(json.LoadFromString(text, false), 0) << file;
  json.GetMember("common_path") = dir + "/";
  return json.ToCompactString();
}

// A captor of the side set up from the model directory.
template <typename Captor, typename Model, typename Param>
std::unique_ptr<CardCaptor> Load(const std::string& dir, const std::string& stem) {
  Param param;
  Model model;
  auto captor = std::make_unique<Captor>();
  EXPECT_EQ(param.Load(ConfigText(dir, stem + "_config.json")), 0);
  EXPECT_EQ(model.Load(ConfigText(dir, stem + "_model.json")), 0);
  EXPECT_EQ(captor->Init(&model, &param), 0);
  return captor;
}

std::unique_ptr<CardCaptor> CaptorFor(int side, const std::string& dir) {
  using namespace face::module;
  if (side == kIdcardBackSide)
    return Load<BackIdcardAutoCaptor, BackIdcardCaptorModel, BackIdcardCaptorParam>(dir, "back_idcard_auto_captor");
  // Any side other than kIdcardBackSide gets the front captor, so a wrong side value is not
  // reported here.
  return Load<FrontIdcardAutoCaptor, FrontIdcardCaptorModel, FrontIdcardCaptorParam>(dir,
                                                                                      "front_idcard_auto_captor");
}

// What the wrapper answers for a processed frame.
int Answer(int code, const face::module::CardCaptureResult& result, const face::module::CardCaptureStatus& status) {
  // The order matters: an error code wins, and the status counts only for code 0. Then a captured
  // state gives 0, and a not captured state with hintCode 3 gives 3. Any other state gives -10000.
  if (code != 0) return code;
  if (status.captureState == face::module::kCaptured) return 0;
  if (status.captureState == face::module::kNotCaptured) return result.hintCode;
  return -10000;
}

std::vector<int32_t> Argb(const ImageBaseCImg<unsigned char>& image) {
  std::vector<unsigned char> bgra(size_t(image.GetWidth()) * image.GetHeight() * 4);
  EXPECT_EQ(ConvertImageToBGRA(image, 0, bgra.data()), 0);
  std::vector<int32_t> argb(bgra.size() / 4);
  // Blue goes to the lowest byte and alpha to the highest: bytes 10, 20, 30, FF (hex) become
  // 0xFF302010. Widening to uint32_t before the shifts keeps the alpha shift out of signed
  // overflow.
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = int32_t(uint32_t(bgra[4 * i]) | uint32_t(bgra[4 * i + 1]) << 8 | uint32_t(bgra[4 * i + 2]) << 16 |
                      uint32_t(bgra[4 * i + 3]) << 24);
  return argb;
}

// Every frame through the captor as the wrapper passes it: the answers and
// the best frame are those of the recording.
void ExpectCapture(int side, int turn) {
  SCOPED_TRACE(testing::Message() << "side " << side << ", turn " << turn);
  TempDir models;
  ASSERT_TRUE(WriteIdcardModelDirectory(side, models.Path()));
  IdcardRecording recording;
  ASSERT_TRUE(MakeIdcardRecording(side, turn, &recording));
  const std::unique_ptr<CardCaptor> captor = CaptorFor(side, models.Path());
  const ImageForVerifyConf& c = recording.conf;
  // One captor takes all frames in recording order, since the best frame asked for afterwards
  // comes out of the whole run. A failed conversion ends the run, while a wrong answer lets the
  // remaining frames be checked too.
  for (size_t i = 0; i < recording.frames.size(); ++i) {
    const IdcardRecordingFrame& frame = recording.frames[i];
    ImageBaseCImg<unsigned char> rgb, gray;
    ASSERT_EQ(PrepareImageFromAndroidCameraToRGB(frame.nv21.data(), int(frame.nv21.size()), &rgb, &gray,
                                                 c.imgWidth, c.imgHeight, c.targetWidth, c.targetHeight,
                                                 c.horizontalPercent, c.verticalOffset, c.preRotationDegree,
                                                 c.horizontalMargin, c.shouldFlip),
              0);
    face::module::CardCaptureResult result;
    face::module::CardCaptureStatus status;
    int64_t t = frame.timestampMs;
    const int code = captor->ProcessFrame(rgb, &t, &result, &status);
    EXPECT_EQ(Answer(code, result, status), frame.answer) << "frame " << i << ": " << result.message;
  }
  const face::module::CardCaptureBestFrame best = captor->GetBestFrame();
  EXPECT_EQ(int(best.image.GetWidth()), recording.bestWidth);
  EXPECT_EQ(int(best.image.GetHeight()), recording.bestHeight);
  // Vector equality compares the lengths too, so a best frame of the wrong size fails here without
  // reading past either buffer.
  EXPECT_TRUE(Argb(best.image) == recording.bestArgb);
}

// The same through the wrapper, fed the NV21 bytes.
void ExpectWrapperCapture(int side, int turn) {
  SCOPED_TRACE(testing::Message() << "wrapper, side " << side << ", turn " << turn);
  TempDir models, storage;
  ASSERT_TRUE(WriteIdcardModelDirectory(side, models.Path()));
  IdcardRecording recording;
  ASSERT_TRUE(MakeIdcardRecording(side, turn, &recording));
  face::module::IDCardCaptorAndroidWrapper wrapper;
  ASSERT_EQ(wrapper.Init("{\"sdcard_path\": \"" + storage.Path() + "\", \"model_path\": \"" + models.Path() + "\"}",
                         side),
            0);
  for (size_t i = 0; i < recording.frames.size(); ++i) {
    const IdcardRecordingFrame& frame = recording.frames[i];
    EXPECT_EQ(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.nv21.data()), int(frame.nv21.size()),
                                  recording.conf, int(i), frame.timestampMs, 0, false),
              frame.answer)
        << "frame " << i;
  }
  const face::module::CardCaptureBestFrameForJava best = wrapper.GetBestFrame();
  // This owner releases the pixel array with delete[]; taking it before the ASSERTs frees it even
  // when one of them returns early.
  const std::unique_ptr<int32_t[]> pixels(best.pPixels);
  // std::equal takes its length from bestArgb alone, so the size and null checks have to stop the
  // function before it reads best.pPixels.
  ASSERT_EQ(best.width, recording.bestWidth);
  ASSERT_EQ(best.height, recording.bestHeight);
  ASSERT_NE(best.pPixels, nullptr);
  EXPECT_TRUE(std::equal(recording.bestArgb.begin(), recording.bestArgb.end(), best.pPixels));
}

TEST(IdcardRecordingTest, BackCaptureForEverySensorTurn) {
  // Each call makes its own directory and recording, so no turn depends on another. A failed
  // ASSERT leaves only the helper it is in, and the remaining turns still run.
  for (const int turn : {0, 90, 180, 270}) {
    ExpectCapture(kIdcardBackSide, turn);
    ExpectWrapperCapture(kIdcardBackSide, turn);
  }
}

TEST(IdcardRecordingTest, FrontCaptureForEverySensorTurn) {
  for (const int turn : {0, 90, 180, 270}) {
    ExpectCapture(kIdcardFrontSide, turn);
    ExpectWrapperCapture(kIdcardFrontSide, turn);
  }
}

TEST(IdcardRecordingTest, RecordingFilesHoldTheFramesAnswersAndBestFrame) {
  IdcardRecording recording;
  ASSERT_TRUE(MakeIdcardRecording(kIdcardBackSide, 90, &recording));
  // A turn of 90 swaps the sides: the camera frame is 404 x 640 while the best frame, checked
  // below, is 640 x 404.
  EXPECT_EQ(recording.conf.imgWidth, 404);
  EXPECT_EQ(recording.conf.imgHeight, 640);
  TempDir dir;
  ASSERT_TRUE(WriteIdcardRecording(recording, dir.Path() + "/rec"));
  std::string text;
  ASSERT_EQ(ReadFileToString(dir.Path() + "/rec/manifest.txt", &text), 0);
  EXPECT_EQ(text,
            "conf 404 640 640 404 1 0 90 0 0\n"
            "frame 0000.nv21 1000\nframe 0001.nv21 1040\nframe 0002.nv21 1080\nframe 0003.nv21 1120\n"
            "frame 0004.nv21 1160\nframe 0005.nv21 1200\nframe 0006.nv21 1240\nframe 0007.nv21 1280\n");
  ASSERT_EQ(ReadFileToString(dir.Path() + "/rec/expected.txt", &text), 0);
  // Index, time and answer of each frame, 40 ms apart: 1000 + 7 * 40 = 1280 for the last. Answer
  // gives 0 for a captured state, so the seven nonzero answers mean no earlier frame was captured.
  EXPECT_EQ(text, "0 1000 3\n1 1040 3\n2 1080 3\n3 1120 1\n4 1160 6\n5 1200 1\n6 1240 1\n7 1280 0\n");
  ASSERT_EQ(ReadFileToString(dir.Path() + "/rec/best.txt", &text), 0);
  EXPECT_EQ(text, "5 640 404\n");
  ASSERT_EQ(ReadFileToString(dir.Path() + "/rec/0005.nv21", &text), 0);
  EXPECT_TRUE(std::string(recording.frames[5].nv21.begin(), recording.frames[5].nv21.end()) == text);
  ASSERT_EQ(ReadFileToString(dir.Path() + "/rec/best.argb", &text), 0);
  // 640 * 404 = 258560 pixels of 4 bytes are 1034240 bytes. The loop below relies on this size:
  // the last pixel, 258559, reads up to byte 1034239.
  ASSERT_EQ(text.size(), size_t(640) * 404 * 4);
  // Little-endian 0xFFRRGGBB; the back card is grey, so r = g = b.
  for (const size_t i : {size_t(0), size_t(640 * 200 + 320), size_t(640 * 404 - 1)}) {
    const uint32_t pixel = uint32_t(recording.bestArgb[i]);
    EXPECT_EQ((unsigned char)text[4 * i], pixel & 0xFF);
    EXPECT_EQ((unsigned char)text[4 * i + 3], 0xFF);
    EXPECT_EQ(pixel >> 24, 0xFFu);
    EXPECT_EQ((pixel >> 16) & 0xFF, pixel & 0xFF);
    EXPECT_EQ((pixel >> 8) & 0xFF, pixel & 0xFF);
  }
}

TEST(IdcardRecordingTest, RefusesUnknownSidesAndTurns) {
  // The macro's statement sees no locals.
  static IdcardRecording recording;
  static bool made = true;
  // The macro passes only if the statement raises exactly one non-fatal failure whose message
  // contains the given text. made is true beforehand, so the false checked next can only come from
  // the call.
  EXPECT_NONFATAL_FAILURE(made = MakeIdcardRecording(3, 0, &recording), "side 3");
  EXPECT_FALSE(made);
  made = true;
  EXPECT_NONFATAL_FAILURE(made = MakeIdcardRecording(kIdcardBackSide, 45, &recording), "sensor turn 45");
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace test
}  // namespace tavri
