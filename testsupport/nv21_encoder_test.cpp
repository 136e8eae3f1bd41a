#include "testsupport/nv21_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/image/image_helper.h"

namespace tavri {
namespace test {
namespace {

// A smooth picture whose three channels vary differently, so that a turned,
// mirrored or transposed result differs from it everywhere but near the centre.
ImageBaseCImg<unsigned char> Picture(unsigned w, unsigned h) {
  ImageBaseCImg<unsigned char> p(w, h, 3);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      p.SetPixel(x, y, 0, (unsigned char)(40 + 160 * x / w));
      p.SetPixel(x, y, 1, (unsigned char)(200 - 150 * y / h));
      p.SetPixel(x, y, 2, (unsigned char)(60 + 60 * (x + y) / (w + h) + 50 * x * y / (w * h)));
    }
  return p;
}

// Mean absolute channel difference between a and the picture with its
// coordinates passed through map.
template <typename Map>
double MeanDifference(const ImageBaseCImg<unsigned char>& a, const ImageBaseCImg<unsigned char>& p,
                      Map map) {
  double sum = 0.0;
  for (unsigned y = 0; y < a.GetHeight(); ++y)
    for (unsigned x = 0; x < a.GetWidth(); ++x) {
      unsigned u = x, v = y;
      map(&u, &v);
      for (unsigned c = 0; c < 3; ++c) sum += std::abs(int(a.GetPixel(x, y, c)) - int(p.GetPixel(u, v, c)));
    }
  return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

TEST(EncodeNv21Test, ConversionShowsThePictureAgainForEveryRotationAndFlip) {
  const unsigned pw = 64, ph = 48;
  const ImageBaseCImg<unsigned char> picture = Picture(pw, ph);
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rotation << (flip ? " flipped" : ""));
      EncodedNv21 frame;
      ASSERT_EQ(EncodeNv21(picture, rotation, flip, &frame), 0);
      const bool quarter = rotation % 180 != 0;
      EXPECT_EQ(frame.width, quarter ? int(ph) : int(pw));
      EXPECT_EQ(frame.height, quarter ? int(pw) : int(ph));
      ASSERT_EQ(frame.bytes.size(), size_t(pw) * ph * 3 / 2);
      ImageBaseCImg<unsigned char> rgb, gray;
      ASSERT_EQ(PrepareImageFromAndroidCameraToRGB(frame.bytes.data(), int(frame.bytes.size()), &rgb,
                                                   &gray, frame.width, frame.height, int(pw), int(ph),
                                                   1.0f, 0.0f, rotation, 0, flip),
                0);
      ASSERT_EQ(rgb.GetWidth(), pw);
      ASSERT_EQ(rgb.GetHeight(), ph);
      // Quarter turns of the converter sample one row and column off at the
      // edges: the picture may come back shifted by one pixel.
      double same = 1e9;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          same = std::min(same, MeanDifference(rgb, picture, [&](unsigned* u, unsigned* v) {
            *u = unsigned(std::clamp(int(*u) + dx, 0, int(pw) - 1));
            *v = unsigned(std::clamp(int(*v) + dy, 0, int(ph) - 1));
          }));
        }
      const double mirrored = MeanDifference(rgb, picture, [&](unsigned* u, unsigned*) { *u = pw - 1 - *u; });
      const double upsideDown = MeanDifference(rgb, picture, [&](unsigned*, unsigned* v) { *v = ph - 1 - *v; });
      EXPECT_LT(same, 3.0);
      EXPECT_GT(mirrored, 5 * same + 10);
      EXPECT_GT(upsideDown, 5 * same + 10);
    }
  }
}

// A grey picture has no chroma: every V and U byte is 128, and the
// conversion gives the picture back exactly, for every rotation and flip
// (quarter turns one pixel off at the edges, as above).
TEST(EncodeNv21Test, GreyPicturesHaveNeutralChromaAndConvertBackExactly) {
  const unsigned pw = 16, ph = 12;
  ImageBaseCImg<unsigned char> picture(pw, ph, 3);
  for (unsigned y = 0; y < ph; ++y)
    for (unsigned x = 0; x < pw; ++x)
      for (unsigned c = 0; c < 3; ++c) picture.SetPixel(x, y, c, (unsigned char)((x * 37 + y * 91) % 256));
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rotation << (flip ? " flipped" : ""));
      EncodedNv21 frame;
      ASSERT_EQ(EncodeNv21(picture, rotation, flip, &frame), 0);
      const size_t luma = size_t(pw) * ph;
      ASSERT_EQ(frame.bytes.size(), luma * 3 / 2);
      EXPECT_TRUE(std::all_of(frame.bytes.begin() + long(luma), frame.bytes.end(),
                              [](unsigned char b) { return b == 128; }));
      ImageBaseCImg<unsigned char> rgb, gray;
      ASSERT_EQ(PrepareImageFromAndroidCameraToRGB(frame.bytes.data(), int(frame.bytes.size()), &rgb, &gray,
                                                   frame.width, frame.height, int(pw), int(ph), 1.0f, 0.0f,
                                                   rotation, 0, flip),
                0);
      ASSERT_EQ(rgb.GetWidth(), pw);
      ASSERT_EQ(rgb.GetHeight(), ph);
      // The fewest differing pixels over the shifts allowed.
      const int reach = rotation % 180 == 0 ? 0 : 1;
      int fewest = int(luma);
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          int differing = 0;
          for (unsigned y = 0; y < ph; ++y)
            for (unsigned x = 0; x < pw; ++x) {
              const unsigned u = unsigned(std::clamp(int(x) + dx, 0, int(pw) - 1));
              const unsigned v = unsigned(std::clamp(int(y) + dy, 0, int(ph) - 1));
              bool same = true;
              for (unsigned c = 0; c < 3; ++c) same = same && rgb.GetPixel(x, y, c) == picture.GetPixel(u, v, c);
              differing += !same;
            }
          fewest = std::min(fewest, differing);
        }
      EXPECT_EQ(fewest, 0);
    }
  }
}

TEST(EncodeNv21Test, RefusesPicturesItCannotEncode) {
  EncodedNv21 frame;
  EXPECT_EQ(EncodeNv21(ImageBaseCImg<unsigned char>(8, 8, 1), 0, false, &frame), -10031);
  EXPECT_EQ(EncodeNv21(ImageBaseCImg<unsigned char>(7, 8, 3), 0, false, &frame), -10031);
  EXPECT_EQ(EncodeNv21(ImageBaseCImg<unsigned char>(8, 8, 3), 45, false, &frame), -10031);
  EXPECT_EQ(EncodeNv21(ImageBaseCImg<unsigned char>(), 0, false, &frame), -10031);
}

}  // namespace
}  // namespace test
}  // namespace tavri
