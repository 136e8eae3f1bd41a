// A session over a real photograph: the camera frame of a portrait goes
// through the session manager; the kept crops must show the face where the
// crop geometry puts it, and their signatures must come back from the package
// as the server reads it.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/utility/string_utility.h"
#include "testsupport/detector_test_support.h"
#include "face/module/facial_action/action_detector2/liveness_session_manager.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "face/module/verification_package/liveness_encrypt_impl.h"
#include "testsupport/verification_package_decoder.h"
#include "testsupport/nv21_encoder.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// Where the face of the portrait is, in the portrait's pixels.
const Rect kPortraitFace(172, 63, 107, 107);

// The detection in gray that best overlaps near; false when none overlaps it
// by half (the photo also holds a face-like false alarm).
bool FaceNear(DetectorUnderTest& detector, const ImageBaseCImg<unsigned char>& gray, const Rect& near,
              Rect* face) {
  std::vector<DetectedRect> found;
  if (detector.Detect(gray, &found) != 0) return false;
  double best = 0.5;
  bool any = false;
  for (const DetectedRect& f : found) {
    const double overlap = f.mDetRect.GetOverlapRatio(near);
    if (overlap >= best) {
      best = overlap;
      *face = f.mDetRect;
      any = true;
    }
  }
  return any;
}

double BestOverlap(DetectorUnderTest& detector, const ImageBaseCImg<unsigned char>& colour,
                   const Rect& expected) {
  ImageBaseCImg<unsigned char> gray;
  EXPECT_EQ(colour.GetGray(&gray), 0);
  std::vector<DetectedRect> found;
  EXPECT_EQ(detector.Detect(gray, &found), 0);
  double best = 0.0;
  for (const DetectedRect& f : found) best = std::max(best, f.mDetRect.GetOverlapRatio(expected));
  return best;
}

// Mean absolute difference of an 80 x 80 thumbnail (row by row) and a grey
// OpenCV image, with the image's coordinates optionally transposed or mirrored.
double MeanDifference(const std::vector<unsigned char>& thumbnail, const cv::Mat& reference,
                      bool transpose, bool mirror) {
  double sum = 0.0;
  for (int r = 0; r < 80; ++r)
    for (int c = 0; c < 80; ++c) {
      int rr = transpose ? c : r, cc = transpose ? r : c;
      if (mirror) cc = 79 - cc;
      sum += std::abs(int(thumbnail[size_t(r) * 80 + size_t(c)]) - int(reference.at<unsigned char>(rr, cc)));
    }
  return sum / 6400.0;
}

struct CameraCase {
  int rotation;
  bool flip;
};

void PrintTo(const CameraCase& c, std::ostream* os) {
  *os << "rotation " << c.rotation << (c.flip ? ", flipped" : "");
}

class PhotoSessionTest : public ::testing::TestWithParam<CameraCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(mDetector.Load(mDir.Path(), kFrontalFaceCascade, 1.1, 24), 0);
    ASSERT_EQ(mPortrait.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png"), 0);
    ASSERT_EQ(mPortrait.GetChannels(), 3u);
  }

  test::TempDir mDir;
  DetectorUnderTest mDetector;
  ImageBaseCImg<unsigned char> mPortrait;
};

TEST_P(PhotoSessionTest, CropsShowTheFaceAndTheirSignaturesRoundTrip) {
  const CameraCase c = GetParam();
  const bool quarter = c.rotation % 180 != 0;
  // The upright scene the preview shows: the 512 x 512 portrait centred in
  // the turned 640 x 480 frame.
  const int w = quarter ? 480 : 640, h = quarter ? 640 : 480;
  ImageBaseCImg<unsigned char> scene(unsigned(w), unsigned(h), 3);
  for (unsigned ch = 0; ch < 3; ++ch)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) scene.SetPixel(unsigned(x), unsigned(y), ch, 128);
  ASSERT_EQ(scene.Paste(mPortrait, (w - 512) / 2, (h - 512) / 2, 512, 512), 0);
  test::EncodedNv21 camera;
  ASSERT_EQ(test::EncodeNv21(scene, c.rotation, c.flip, &camera), 0);
  ASSERT_EQ(camera.width, 640);
  ASSERT_EQ(camera.height, 480);

  const ImageForVerifyConf conf{640, 480, w / 2, h / 2, 1.0f, 0.0f, c.rotation, 50, c.flip};
  const char* bytes = reinterpret_cast<const char*>(camera.bytes.data());
  const int length = int(camera.bytes.size());
  ImageBaseCImg<unsigned char> preview, previewGray;
  ASSERT_EQ(ConvertFrame(bytes, length, conf, &preview, &previewGray), 0);
  // The portrait's face in the preview: half size, behind the left margin.
  const Rect near(50 + ((w - 512) / 2 + kPortraitFace.x) / 2, ((h - 512) / 2 + kPortraitFace.y) / 2,
                  kPortraitFace.width / 2, kPortraitFace.height / 2);
  Rect face;
  ASSERT_TRUE(FaceNear(mDetector, previewGray, near, &face));

  test::ScriptedSession session;
  LivenessSessionManagerImpl& manager = session.manager;
  ASSERT_EQ(manager.Init(test::ScriptedSession::Config("[3]", 1, 0, 1000)), 0);
  test::ScriptedFrame answer;
  answer.newInActionFrame = true;
  answer.newFanpaiClsFrame = true;
  answer.face.mFaceDet.mEnabled = true;
  answer.face.mFaceDet.mDetRect = face;
  ASSERT_EQ(session.Frame(answer, bytes, length, conf).rtn, 0);

  std::vector<ImageInfo> inAction, fanpai;
  ASSERT_EQ(manager.GetInActionImageList(&inAction), 0);
  ASSERT_EQ(manager.GetFanpaiClsImageList(&fanpai), 0);
  ASSERT_EQ(inAction.size(), 1u);
  ASSERT_EQ(fanpai.size(), 1u);
  const Rect inActionFace(36, 36, 227, 227), fanpaiFace(136, 136, 227, 227);
  EXPECT_GE(BestOverlap(mDetector, inAction[0].mCropImage, inActionFace), 0.5);
  EXPECT_GE(BestOverlap(mDetector, fanpai[0].mCropImage, fanpaiFace), 0.5);

  // The package of both crops, read back as the server reads it.
  std::vector<PictureData> pictures(2);
  std::vector<PictureInfo> infos(2);
  const ImageInfo* kept[2] = {&inAction[0], &fanpai[0]};
  const Rect faces[2] = {inActionFace, fanpaiFace};
  for (size_t i = 0; i < 2; ++i) {
    pictures[i].image = kept[i]->mCropImage;
    pictures[i].x = faces[i].x;
    pictures[i].y = faces[i].y;
    pictures[i].width = int32_t(faces[i].width);
    pictures[i].height = int32_t(faces[i].height);
    pictures[i].jpeg = "jpeg-" + std::to_string(i);
    infos[i] = {int32_t(i) + 1, 3, faces[i].x, faces[i].y, 227, 227};
  }
  LivenessEncrypt_Impl encrypt;
  std::string package;
  ASSERT_EQ(encrypt.EncryptWithInfo("photo", pictures, infos, "", 5, &package), 0);
  tavri::test::DecodedPackage decoded;
  std::string error;
  ASSERT_TRUE(tavri::test::DecodeVerificationPackage(Base64Encode(package), LivenessPackageSettings(),
                                                     &decoded, &error))
      << error;
  ASSERT_EQ(decoded.signatures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded.signatures[i].rect, faces[i]);
    ImageBaseCImg<unsigned char> gray;
    ASSERT_EQ(kept[i]->mCropImage.GetGray(&gray), 0);
    const cv::Mat whole(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1, gray.GetData());
    cv::Mat reference;
    cv::resize(whole(cv::Rect(faces[i].x, faces[i].y, 227, 227)), reference, cv::Size(80, 80), 0, 0,
               cv::INTER_LINEAR);
    const std::vector<unsigned char>& thumbnail = decoded.signatures[i].thumbnail;
    const double same = MeanDifference(thumbnail, reference, false, false);
    EXPECT_LT(same, 4.0);
    EXPECT_GT(MeanDifference(thumbnail, reference, true, false), 3 * same + 5);
    EXPECT_GT(MeanDifference(thumbnail, reference, false, true), 3 * same + 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, PhotoSessionTest,
                         ::testing::Values(CameraCase{90, true}, CameraCase{0, false}),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                           return "Rotation" + std::to_string(info.param.rotation) +
                                  (info.param.flip ? "Flipped" : "");
                         });

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
