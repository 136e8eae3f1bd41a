/*
 * Checks GetScaledCrop against a reference: the same random image is scaled with GetScaled,
 * cropped with GetCrop, and compared byte for byte. Fixed seeds feed one generator per test,
 * passed by reference so that each image continues its sequence. A second test covers the inputs
 * that must yield an empty out or an error code.
 */
#include "common/image/scaled_crop.h"

#include <random>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"

namespace tavri {
namespace {

ImageBaseCImg<unsigned char> RandomImage(std::mt19937& random, unsigned w, unsigned h, unsigned c) {
  ImageBaseCImg<unsigned char> image(w, h, c);
  std::uniform_int_distribution<int> value(0, 255);
  for (size_t i = 0; i < size_t(w) * h * c; ++i) image.GetData()[i] = (unsigned char)value(random);
  return image;
}

// Sizes are asserted first, so the element loop never indexes past the smaller image. A failed
// ASSERT leaves only this helper; the caller's loop goes on to its next case.
void ExpectSamePixels(const ImageBaseCImg<unsigned char>& a, const ImageBaseCImg<unsigned char>& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  ASSERT_EQ(a.GetChannels(), b.GetChannels());
  const size_t n = size_t(a.GetWidth()) * a.GetHeight() * a.GetChannels();
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(a.GetData()[i], b.GetData()[i]) << "element " << i;
}

// Random images, factors (shrinking, enlarging, identity) and rectangles
// inside, across and outside the scaled image.
TEST(GetScaledCrop, SamplesThePixelsOfScalingThenCropping) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(1, 60), channels(1, 3), offset(-40, 120), side(1, 50);
  std::uniform_real_distribution<double> factor(0.05, 4.0);
  for (int t = 0; t < 2000; ++t) {
    const ImageBaseCImg<unsigned char> image =
        RandomImage(random, unsigned(size(random)), unsigned(size(random)), unsigned(channels(random)));
    // Every tenth case forces factor 1.0, which a random draw would hardly ever hit.
    const double f = t % 10 == 0 ? 1.0 : factor(random);
    const Rect rect(offset(random), offset(random), unsigned(side(random)), unsigned(side(random)));
    SCOPED_TRACE(testing::Message() << "case " << t << " factor " << f);
    ImageBaseCImg<unsigned char> scaled, expected, actual;
    ASSERT_EQ(image.GetScaled(&scaled, 0, f), 0);
    ASSERT_EQ(scaled.GetCrop(&expected, rect), 0);
    ASSERT_EQ(GetScaledCrop(image, f, rect, &actual), 0);
    ExpectSamePixels(actual, expected);
  }
}

TEST(GetScaledCrop, EmptyCasesGiveAnEmptyImage) {
  std::mt19937 random(3);
  const ImageBaseCImg<unsigned char> image = RandomImage(random, 10, 10, 1);
  // out is filled again before each empty case, so a width of 0 proves that the call cleared it.
  ImageBaseCImg<unsigned char> out = RandomImage(random, 4, 4, 1);
  EXPECT_EQ(GetScaledCrop(image, 0.01, Rect(0, 0, 5, 5), &out), 0);  // scaled to 0 x 0
  EXPECT_EQ(out.GetWidth(), 0u);
  out = RandomImage(random, 4, 4, 1);
  EXPECT_EQ(GetScaledCrop(image, 1.0, Rect(0, 0, 0, 5), &out), 0);
  EXPECT_EQ(out.GetWidth(), 0u);
  out = RandomImage(random, 4, 4, 1);
  EXPECT_EQ(GetScaledCrop(ImageBaseCImg<unsigned char>(), 2.0, Rect(0, 0, 5, 5), &out), 0);
  EXPECT_EQ(out.GetWidth(), 0u);
  EXPECT_EQ(GetScaledCrop(image, 1.0, Rect(0, 0, 5, 5), nullptr), -10000);
}

}  // namespace
}  // namespace tavri
