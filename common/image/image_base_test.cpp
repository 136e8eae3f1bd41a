/*
 * Checks the image class for byte and double pixels: storage and copies, pixel access, bilinear
 * sampling, grey conversion and files. Small helpers build images with known planar values, and
 * Values turns an image back into a vector, so whole images are compared in one step. Tests of
 * refused calls take such a vector beforehand and compare it afterwards, which covers the return
 * code and the untouched pixels together. File tests write into a temporary folder and load into a
 * fresh image; several damaged files are made by changing or cutting the bytes of good ones.
 */
#include "common/image/image_base_cimg.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;
using DoubleImage = ImageBaseCImg<double>;

// A w x h x c image whose element at planar index i holds (i * 7 + 3) % 256.
Image Patterned(unsigned w, unsigned h, unsigned c) {
  std::vector<unsigned char> data(size_t(w) * h * c);
  // The values start 3, 10, 17, 24. As 7 is odd, 256 elements in a row are all different, so a
  // shifted or swapped element shows up in a comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7 + 3) % 256);
  Image image;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
  // used in a function that returns an image.
  EXPECT_EQ(image.CreateFromData(data.data(), w, h, c), 0);
  return image;
}

// Two pixels of one colour image, planar.
template <typename T>
ImageBaseCImg<T> TwoPixels(T r0, T g0, T b0, T r1, T g1, T b1) {
  // Both reds come first, then both greens, then both blues, which is the planar order that
  // CreateFromData expects.
  const T data[6] = {r0, r1, g0, g1, b0, b1};
  ImageBaseCImg<T> image;
  EXPECT_EQ(image.CreateFromData(data, 2, 1, 3), 0);
  return image;
}

std::vector<unsigned char> Values(const ImageBase<unsigned char>& image) {
  // An empty image gives a null pointer and a length of 0, which makes an empty vector.
  const unsigned char* data = image.GetData();
  return std::vector<unsigned char>(
      data, data + size_t(image.GetWidth()) * image.GetHeight() * image.GetChannels());
}

// True for folders as well, since stat succeeds for them.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---------------- storage, construction, copies ----------------

TEST(ImageStorageTest, CreateGivesZeroFilledImageOfDepthOne) {
  Image image(3, 2, 3);
  ASSERT_EQ(image.GetWidth(), 3u);
  ASSERT_EQ(image.GetHeight(), 2u);
  ASSERT_EQ(image.GetChannels(), 3u);
  EXPECT_EQ(image.GetDepth(), 1u);
  EXPECT_EQ(image.GetWidthStep(), image.GetWidth());
  // 3 * 2 * 3 = 18 values.
  EXPECT_EQ(Values(image), std::vector<unsigned char>(18, 0));

  // Create over an existing image clears every value.
  Image patterned = Patterned(4, 4, 1);
  // The size is the same as before, so a Create that only reused the buffer would still show the
  // pattern.
  ASSERT_EQ(patterned.Create(4, 4, 1), 0);
  EXPECT_EQ(Values(patterned), std::vector<unsigned char>(16, 0));
}

TEST(ImageStorageTest, EmptyImageHasNoSizesAndNoBuffer) {
  Image image;
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetHeight(), 0u);
  EXPECT_EQ(image.GetChannels(), 0u);
  EXPECT_EQ(image.GetDepth(), 0u);
  EXPECT_EQ(image.GetData(), nullptr);
  // Reading a pixel of an empty image is allowed and gives 0.
  EXPECT_EQ(image.GetPixel(0, 0, 0), 0);

  Image patterned = Patterned(2, 2, 1);
  EXPECT_EQ(patterned.Clear(), 0);
  EXPECT_EQ(patterned.GetData(), nullptr);
  EXPECT_EQ(patterned.GetWidth(), 0u);

  // A zero size gives an empty image as well.
  EXPECT_EQ(patterned.Create(0, 5, 3), 0);
  EXPECT_EQ(patterned.GetData(), nullptr);
  EXPECT_EQ(patterned.GetChannels(), 0u);
}

TEST(ImageStorageTest, WidthStepEqualsWidthForEverySize) {
  // Widths such as 3 and 17 are no multiples of 4 or 8, so padded rows would give a larger step.
  for (unsigned w : {1u, 3u, 17u, 640u}) {
    Image image(w, 3, 1);
    EXPECT_EQ(image.GetWidthStep(), w);
  }
}

TEST(ImageStorageTest, CreateFromDataIsPlanar) {
  // Element (x, y, c) of a 4 x 2 x 3 image is at x + y*4 + c*8.
  std::vector<unsigned char> data(24);
  // Each element holds its own index, so the value that GetPixel returns is the position it has
  // read from.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
  Image image;
  ASSERT_EQ(image.CreateFromData(data.data(), 4, 2, 3), 0);
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 2; ++y) {
      for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixel(x, y, c), x + y * 4 + c * 8);
    }
  }
  // The image holds its own copy.
  data[5] = 200;
  // (1, 1, 0) is element 1 + 1 * 4 = 5, the one changed in the source array after the copy.
  EXPECT_EQ(image.GetPixel(1, 1, 0), 5);
}

TEST(ImageStorageTest, CreateFromDataRefusesZeroSizesAndNullData) {
  const unsigned char data[4] = {1, 2, 3, 4};
  Image image = Patterned(2, 2, 1);
  const std::vector<unsigned char> before = Values(image);
  EXPECT_EQ(image.CreateFromData(data, 2, 2, 0), status::kInvalidValue);
  EXPECT_EQ(image.CreateFromData(data, 0, 2, 1), status::kInvalidValue);
  EXPECT_EQ(image.CreateFromData(data, 2, 0, 1), status::kInvalidValue);
  EXPECT_EQ(image.CreateFromData(nullptr, 2, 2, 1), status::kInvalidValue);
  // The arguments are checked before the storage is touched, so all four refused calls leave the
  // pixels alone.
  EXPECT_EQ(Values(image), before);
}

TEST(ImageStorageTest, CreateOfAnImpossibleSizeFailsWithoutThrowing) {
  Image image = Patterned(2, 2, 1);
  const unsigned huge = std::numeric_limits<unsigned>::max();
  // The size is refused inside CImg, and CreateUninitialized turns the exception into this code.
  // Unlike a refused CreateFromData, the failed Create also drops the old pixels.
  EXPECT_EQ(image.Create(huge, huge, 4), status::kObjectMissing);
  EXPECT_EQ(image.GetData(), nullptr);
  Image constructed(huge, huge, 4);
  // The constructor cannot return a code, so the missing buffer is the only sign of the failure.
  EXPECT_EQ(constructed.GetData(), nullptr);
}

TEST(ImageStorageTest, CopiesAreDeepAndSwapExchanges) {
  Image original = Patterned(3, 2, 3);
  const std::vector<unsigned char> values = Values(original);

  Image constructed(original);
  Image assigned;
  assigned.Assign(original);
  Image copyAssigned;
  copyAssigned = original;
  // The first and the last element change only after the three copies were made. They held 3 and
  // (17 * 7 + 3) % 256 = 122, so a copy that shared the buffer would differ from values.
  original.SetPixel(0, 0, 0, 99);
  original.SetPixel(2, 1, 2, 98);
  for (const Image* copy : {&constructed, &assigned, &copyAssigned}) {
    EXPECT_NE(copy->GetData(), original.GetData());
    EXPECT_EQ(Values(*copy), values);
  }

  Image other = Patterned(5, 1, 1);
  const std::vector<unsigned char> otherValues = Values(other);
  const std::vector<unsigned char> originalValues = Values(original);
  // The two images differ in size and channel count, so the sizes must move together with the
  // pixels.
  ASSERT_EQ(original.Swap(other), 0);
  EXPECT_EQ(original.GetWidth(), 5u);
  EXPECT_EQ(original.GetChannels(), 1u);
  EXPECT_EQ(Values(original), otherValues);
  EXPECT_EQ(other.GetWidth(), 3u);
  EXPECT_EQ(Values(other), originalValues);

  // Assigning an empty image empties; assigning to itself keeps the values.
  other.Assign(other);
  // Without the self-check, assigning could release the buffer that it still has to read.
  EXPECT_EQ(Values(other), originalValues);
  other.Assign(Image());
  EXPECT_EQ(other.GetData(), nullptr);
}

TEST(ImageStorageTest, MoveLeavesSourceEmpty) {
  Image source = Patterned(3, 3, 1);
  const unsigned char* buffer = source.GetData();
  Image moved(std::move(source));
  // The same address proves that the buffer was handed over and not copied.
  EXPECT_EQ(moved.GetData(), buffer);
  EXPECT_EQ(source.GetData(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.GetWidth(), 0u);
}

TEST(ImageStorageTest, CopiesInAVectorStayIndependent) {
  std::vector<Image> images;
  // Ten insertions make the vector grow several times, so the images are also carried from one
  // block of memory to another.
  for (int i = 0; i < 10; ++i) images.push_back(Patterned(2 + i, 2, 1));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(images[i].GetWidth(), unsigned(2 + i));
    // Compares every pair once; two equal addresses would mean a shared buffer.
    for (int j = i + 1; j < 10; ++j) EXPECT_NE(images[i].GetData(), images[j].GetData());
  }
}

TEST(ImageStorageTest, DoubleImagesHoldDoubles) {
  // One fraction, one negative number and one far above 255: storage that passed through bytes
  // would lose them all. The values are exact in binary, so they are compared with EXPECT_EQ.
  const double data[3] = {0.25, -7.5, 1e6};
  DoubleImage image;
  ASSERT_EQ(image.CreateFromData(data, 3, 1, 1), 0);
  EXPECT_EQ(image.GetPixel(0, 0, 0), 0.25);
  EXPECT_EQ(image.GetPixel(1, 0, 0), -7.5);
  EXPECT_EQ(image.GetPixel(2, 0, 0), 1e6);
}

// ---------------- pixel access ----------------

TEST(ImagePixelTest, GetPixelOutsideTheBufferReadsNothing) {
  // The image has 24 elements, and both (0, 0, 3) and (0, 6, 0) give index 24, the first one past
  // the end.
  Image image = Patterned(4, 2, 3);
  // An index past the last element: 0, no exception, no read.
  EXPECT_EQ(image.GetPixel(0, 0, 3), 0);
  EXPECT_EQ(image.GetPixel(0, 6, 0), 0);
  // The index is 13 * (2^32 - 1) here, from 1 for x, 4 for y and 8 for the channel. It is computed
  // in 64 bits, so it does not wrap round into the buffer.
  EXPECT_EQ(image.GetPixel(std::numeric_limits<unsigned>::max(), std::numeric_limits<unsigned>::max(),
                           std::numeric_limits<unsigned>::max()),
            0);
  // Inside the buffer the linear index decides: (4, 0, 0) is (0, 1, 0).
  EXPECT_EQ(image.GetPixel(4, 0, 0), image.GetPixel(0, 1, 0));
}

TEST(ImagePixelTest, SetPixelWritesOneValueAndIgnoresOutside) {
  Image image(3, 2, 2);
  image.SetPixel(2, 1, 1, 42);
  // This is index 11, the last of the 12 elements.
  EXPECT_EQ(image.GetData()[2 + 1 * 3 + 1 * 6], 42);
  const std::vector<unsigned char> before = Values(image);
  // Each of the three calls puts one coordinate just past its limit. The first two have linear
  // indexes 3 and 6, which lie inside the buffer, so a check of the index alone would let them
  // write.
  image.SetPixel(3, 0, 0, 7);
  image.SetPixel(0, 2, 0, 7);
  image.SetPixel(0, 0, 2, 7);
  EXPECT_EQ(Values(image), before);
  Image empty;
  empty.SetPixel(0, 0, 0, 1);
  EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(ImagePixelTest, PixelVectorIsChannelThenColumnThenRow) {
  // 2 x 3 x 2: expected order c0 (x0: y0 y1 y2, x1: y0 y1 y2), then c1.
  Image image = Patterned(2, 3, 2);
  // The old contents must be replaced, not appended to.
  std::vector<unsigned char> out = {1, 2, 3};
  ASSERT_EQ(image.GetPixelVector(&out), 0);
  std::vector<unsigned char> expected;
  // The row is the innermost loop here although the buffer runs along x, so the expected vector is
  // not a plain copy of the buffer.
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned x = 0; x < 2; ++x) {
      for (unsigned y = 0; y < 3; ++y) expected.push_back(image.GetPixel(x, y, c));
    }
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[1], image.GetData()[2]);  // (0, 1, 0) follows (0, 0, 0)

  Image empty;
  ASSERT_EQ(empty.GetPixelVector(&out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(ImagePixelTest, CopyFromCopiesSizesAndValues) {
  const Image source = Patterned(3, 2, 3);
  // The target starts with other sizes, so CopyFrom has to change them as well as the values.
  Image target = Patterned(1, 1, 1);
  ASSERT_EQ(target.CopyFrom(source), 0);
  EXPECT_EQ(target.GetWidth(), 3u);
  EXPECT_EQ(target.GetChannels(), 3u);
  EXPECT_EQ(Values(target), Values(source));
  EXPECT_NE(target.GetData(), source.GetData());
  // Copying an image to itself must not lose its pixels.
  ASSERT_EQ(target.CopyFrom(target), 0);
  EXPECT_EQ(Values(target), Values(source));
}

// A 3 x 2 grey image:   10  20  30
//                       40  50  60
Image BilinearFixture() {
  const unsigned char data[6] = {10, 20, 30, 40, 50, 60};
  Image image;
  EXPECT_EQ(image.CreateFromData(data, 3, 2, 1), 0);
  return image;
}

TEST(ImageBilinearTest, SamplesTable) {
  const Image image = BilinearFixture();
  struct Case {
    double x, y;
    unsigned char expected;
  };
  // The weights are products of the fractions. At (1.75, 0.5) the pixels 20, 30, 50 and 60 weigh
  // 0.125, 0.375, 0.125 and 0.375, which gives the four terms noted in that row.
  const Case cases[] = {
      {0.0, 0.0, 10},   // a pixel itself
      {1.0, 1.0, 50},
      {0.5, 0.0, 15},   // halfway between 10 and 20
      {0.5, 0.5, 30},   // (10 + 20 + 40 + 50) / 4
      {0.25, 0.0, 13},  // 12.5 rounds away from zero
      {1.75, 0.5, 43},  // 2.5 + 11.25 + 6.25 + 22.5 = 42.5 rounds away from zero
      {2.5, 0.0, 30},   // last column used twice
      {2.5, 1.5, 60},   // last column and last row
      {0.0, 1.9, 40},   // last row used twice
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image.GetBilinearPixel(0, c.x, c.y), c.expected) << c.x << ", " << c.y;
  }
}

TEST(ImageBilinearTest, OutsideTheImageGivesZero) {
  const Image image = BilinearFixture();
  // Every comparison with NaN is false, so a range test written as "refuse if too small or too
  // large" would let it through. One case per coordinate covers that.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(image.GetBilinearPixel(0, 3.0, 0.0), 0);  // x = width
  EXPECT_EQ(image.GetBilinearPixel(0, 0.0, 2.0), 0);  // y = height
  EXPECT_EQ(image.GetBilinearPixel(0, -0.01, 0.0), 0);
  EXPECT_EQ(image.GetBilinearPixel(0, 0.0, -1.0), 0);
  EXPECT_EQ(image.GetBilinearPixel(0, nan, 0.0), 0);
  EXPECT_EQ(image.GetBilinearPixel(0, 0.0, nan), 0);
  EXPECT_EQ(image.GetBilinearPixel(1, 0.0, 0.0), 0);  // no such channel
  // A temporary empty image has no pixel to sample and gives 0 too.
  EXPECT_EQ(Image().GetBilinearPixel(0, 0.0, 0.0), 0);
}

TEST(ImageBaseTest, GetRectCoversTheImage) {
  // The rectangle starts at (0, 0) and its width comes before its height; the unequal sides would
  // reveal a swap.
  EXPECT_EQ(Patterned(7, 5, 1).GetRect(), Rect(0, 0, 7, 5));
  EXPECT_EQ(DoubleImage(2, 9, 3).GetRect(), Rect(0, 0, 2, 9));
}

TEST(ImageBaseTest, UnusedOperationsReportNotSupported) {
  Image image = Patterned(2, 2, 1);
  EXPECT_EQ(image.UnsupportedOperation1(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation2(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation3(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation4(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation5(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation6(), status::kNotSupported);
  EXPECT_EQ(image.UnsupportedOperation7(), status::kNotSupported);
}

TEST(CImgColorTest, TwelveConstants) {
  struct Case {
    const CImgColor* color;
    int r, g, b;
  };
  const Case cases[] = {
      {&kColorBlack, 0, 0, 0},         {&kColorRed, 255, 0, 0},         {&kColorGreen, 0, 255, 0},
      {&kColorBlue, 0, 0, 255},        {&kColorSkyBlue, 0, 191, 255},   {&kColorMagenta, 255, 0, 255},
      {&kColorYellow, 255, 255, 0},    {&kColorWhite, 255, 255, 255},   {&kColorViolet, 212, 111, 249},
      {&kColorGrey, 150, 150, 150},    {&kColorOrange, 255, 127, 0},    {&kColorRed2, 255, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.color->r, c.r);
    EXPECT_EQ(c.color->g, c.g);
    EXPECT_EQ(c.color->b, c.b);
  }
  // Both constants hold the same colour but are separate objects, so their addresses must differ.
  EXPECT_NE(&kColorRed, &kColorRed2);
}

// ---------------- grey conversions ----------------

TEST(ImageGrayTest, RedAndBlueTable) {
  // (255, 0, 0) and (0, 0, 255).
  {
    // 255 * 0.299 = 76.245 and 255 * 0.114 = 29.07. Rounding and truncation agree for both, so
    // this table holds for each of the conversions.
    Image image = TwoPixels<unsigned char>(255, 0, 0, 0, 0, 255);
    ASSERT_EQ(image.ConvertToGray(), 0);
    ASSERT_EQ(image.GetChannels(), 1u);
    EXPECT_EQ(image.GetPixel(0, 0, 0), 76);
    EXPECT_EQ(image.GetPixel(1, 0, 0), 29);
  }
  {
    const Image image = TwoPixels<unsigned char>(255, 0, 0, 0, 0, 255);
    Image gray;
    ASSERT_EQ(image.GetGray(&gray), 0);
    ASSERT_EQ(gray.GetChannels(), 1u);
    EXPECT_EQ(gray.GetPixel(0, 0, 0), 76);
    EXPECT_EQ(gray.GetPixel(1, 0, 0), 29);
    // GetGray writes to its output only; the source still has its three channels.
    EXPECT_EQ(image.GetChannels(), 3u);
  }
  {
    const DoubleImage image = TwoPixels<double>(255, 0, 0, 0, 0, 255);
    DoubleImage gray;
    ASSERT_EQ(image.GetGray(&gray), 0);
    // The weights are single-precision constants.
    EXPECT_NEAR(gray.GetPixel(0, 0, 0), 76.2449987, 1e-7);
    EXPECT_NEAR(gray.GetPixel(1, 0, 0), 29.0700000, 1e-6);
    // Exact equality holds only if the weight is the float constant widened to double. The double
    // constant 0.299 would differ in the last digits.
    EXPECT_EQ(gray.GetPixel(0, 0, 0), 255 * double(0.299f));
  }
}

TEST(ImageGrayTest, GreenRoundsOnlyInConvertToGray) {
  // 255 * 0.587 = 149.685: rounded 150, truncated 149.
  Image converted = TwoPixels<unsigned char>(0, 255, 0, 0, 255, 0);
  ASSERT_EQ(converted.ConvertToGray(), 0);
  EXPECT_EQ(converted.GetPixel(0, 0, 0), 150);

  const Image source = TwoPixels<unsigned char>(0, 255, 0, 0, 255, 0);
  Image gray;
  ASSERT_EQ(source.GetGray(&gray), 0);
  // GetGray truncates where ConvertToGray rounds, so the same green pixel gives 149 here and 150
  // above.
  EXPECT_EQ(gray.GetPixel(0, 0, 0), 149);

  Image grayImage;
  ASSERT_EQ(source.GetGrayImage(&grayImage), 0);
  ASSERT_EQ(grayImage.GetChannels(), 1u);
  EXPECT_EQ(grayImage.GetPixel(0, 0, 0), 149);

  Image rgb = TwoPixels<unsigned char>(0, 255, 0, 0, 255, 0);
  ASSERT_EQ(rgb.ConvertToGrayRGB(), 0);
  ASSERT_EQ(rgb.GetChannels(), 3u);
  // The grey value is repeated in the three channels, and it is the truncated one.
  for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(rgb.GetPixel(0, 0, c), 149);

  DoubleImage doubleRounded = TwoPixels<double>(0, 255, 0, 0, 255, 0);
  ASSERT_EQ(doubleRounded.ConvertToGray(), 0);
  // ConvertToGray rounds to a whole number for double images too, while the RGB form below keeps
  // the fraction.
  EXPECT_EQ(doubleRounded.GetPixel(0, 0, 0), 150.0);

  DoubleImage doubleRgb = TwoPixels<double>(0, 255, 0, 0, 255, 0);
  ASSERT_EQ(doubleRgb.ConvertToGrayRGB(), 0);
  EXPECT_EQ(doubleRgb.GetPixel(1, 0, 2), 255 * double(0.587f));
}

// The truncated grey of one 8-bit pixel, written out as the conversion rule
// states it: single-precision products and sums, then truncation.
unsigned char TruncatedGray(unsigned char r, unsigned char g, unsigned char b) {
  // Products and sums stay in single precision, and red and green are added first. Another
  // precision or order could move a sum across a whole number and change the truncated result.
  const float red = float(r) * 0.299f, green = float(g) * 0.587f, blue = float(b) * 0.114f;
  return static_cast<unsigned char>(red + green + blue);
}

// Every one of the 2^24 colours once (R the fastest), on an image whose pixel
// count is no multiple of any vector length, and short rows of every length up
// to a few vectors: the vectorised plane loop, its remainder and the rule agree.
TEST(ImageGrayTest, GetGrayOfEveryColourAndEveryShortLength) {
  const unsigned w = 4099, h = 4093;  // w * h > 2^24
  const size_t plane = size_t(w) * h;
  std::vector<unsigned char> data(plane * 3);
  for (size_t i = 0; i < plane; ++i) {
    // The index itself serves as the colour, with its lowest byte as red: 0x010203 gives red 3,
    // green 2 and blue 1.
    const size_t colour = i & 0xFFFFFF;
    data[i] = static_cast<unsigned char>(colour);
    data[plane + i] = static_cast<unsigned char>(colour >> 8);
    data[2 * plane + i] = static_cast<unsigned char>(colour >> 16);
  }
  Image image;
  ASSERT_EQ(image.CreateFromData(data.data(), w, h, 3), 0);
  Image gray;
  ASSERT_EQ(image.GetGray(&gray), 0);
  ASSERT_EQ(gray.GetChannels(), 1u);
  const unsigned char* out = gray.GetData();
  // Mismatches are counted and checked once, so a broken conversion gives one message and not one
  // for each pixel.
  size_t mismatches = 0;
  for (size_t i = 0; i < plane; ++i) {
    if (out[i] != TruncatedGray(data[i], data[plane + i], data[2 * plane + i])) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);

  // Short rows exercise the remainder that is left over after whole vectors, at every length from
  // 1 to 200.
  for (unsigned n = 1; n <= 200; ++n) {
    const Image row = Patterned(n, 1, 3);
    Image rowGray;
    ASSERT_EQ(row.GetGray(&rowGray), 0);
    ASSERT_EQ(rowGray.GetWidth(), n);
    const unsigned char* v = row.GetData();
    for (unsigned x = 0; x < n; ++x) {
      // In a row of n pixels the green plane starts at n and the blue one at 2 * n. ASSERT stops
      // at the first difference, and the message names the length and the column.
      ASSERT_EQ(rowGray.GetData()[x], TruncatedGray(v[x], v[n + x], v[2 * n + x])) << n << " " << x;
    }
  }
}

TEST(ImageGrayTest, WhiteStaysWhite) {
  Image image = TwoPixels<unsigned char>(255, 255, 255, 0, 0, 0);
  ASSERT_EQ(image.ConvertToGray(), 0);
  // The three weights add up to 1, so white comes to 255 up to float error, and rounding absorbs a
  // sum just below it.
  EXPECT_EQ(image.GetPixel(0, 0, 0), 255);
  EXPECT_EQ(image.GetPixel(1, 0, 0), 0);
}

TEST(ImageGrayTest, OneChannelImages) {
  const Image gray = Patterned(3, 2, 1);
  Image converted = gray;
  ASSERT_EQ(converted.ConvertToGray(), 0);
  // An image that is already grey passes through without any weighting.
  EXPECT_EQ(Values(converted), Values(gray));

  Image copy;
  ASSERT_EQ(gray.GetGray(&copy), 0);
  EXPECT_EQ(Values(copy), Values(gray));

  // The output starts with another size and three channels, and must take both from the source.
  Image grayImage = Patterned(1, 1, 3);
  ASSERT_EQ(gray.GetGrayImage(&grayImage), 0);
  EXPECT_EQ(grayImage.GetChannels(), 1u);
  EXPECT_EQ(Values(grayImage), Values(gray));

  Image rgb = gray;
  ASSERT_EQ(rgb.ConvertToGrayRGB(), 0);
  ASSERT_EQ(rgb.GetChannels(), 3u);
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 2; ++y) {
      // Each of the three planes must repeat the single grey plane.
      for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(rgb.GetPixel(x, y, c), gray.GetPixel(x, y, 0));
    }
  }
}

TEST(ImageGrayTest, OtherChannelCountsAreRefused) {
  // One count below and one above the three channels of a colour image; one-channel images are
  // covered by the test before.
  for (unsigned channels : {2u, 4u}) {
    Image image = Patterned(2, 2, channels);
    const std::vector<unsigned char> before = Values(image);
    EXPECT_EQ(image.ConvertToGray(), status::kInvalidValue);
    EXPECT_EQ(image.ConvertToGrayRGB(), status::kInvalidValue);
    EXPECT_EQ(Values(image), before);
    EXPECT_EQ(image.GetChannels(), channels);

    Image out = Patterned(1, 1, 1);
    EXPECT_EQ(image.GetGray(&out), status::kInvalidValue);
    EXPECT_EQ(image.GetGrayImage(&out), status::kInvalidValue);
    // The refusal comes before the output is touched, so it still has its old width.
    EXPECT_EQ(out.GetWidth(), 1u);
  }
  Image empty;
  // An empty image has 0 channels and is refused in the same way.
  EXPECT_EQ(empty.ConvertToGray(), status::kInvalidValue);
}

TEST(ImageGrayTest, IntoItself) {
  Image image = TwoPixels<unsigned char>(255, 0, 0, 0, 0, 255);
  // Source and output are the same object, so the three planes must be read before the storage
  // shrinks to one.
  ASSERT_EQ(image.GetGray(&image), 0);
  ASSERT_EQ(image.GetChannels(), 1u);
  EXPECT_EQ(image.GetPixel(0, 0, 0), 76);
  Image other = TwoPixels<unsigned char>(0, 255, 0, 0, 0, 0);
  ASSERT_EQ(other.GetGrayImage(&other), 0);
  ASSERT_EQ(other.GetChannels(), 1u);
  EXPECT_EQ(other.GetPixel(0, 0, 0), 149);
}

// ---------------- files ----------------

TEST(ImageFileTest, BmpAndPngRoundTripsAreExact) {
  test::TempDir dir;
  const Image colour = Patterned(7, 5, 3);
  // The upper-case names check that the extension is recognised in any case. With 7 pixels of 3
  // bytes a BMP row has 21 bytes and is padded to 24, so a wrong row step would distort the loaded
  // picture.
  for (const char* name : {"a.bmp", "b.png", "C.BMP", "d.PNG"}) {
    const std::string path = dir.File(name);
    // Save is not a const method, so the const original is copied first.
    Image image = colour;
    ASSERT_EQ(image.Save(path, 90), 0) << name;
    Image loaded;
    ASSERT_EQ(loaded.Load(path), 0) << name;
    EXPECT_EQ(loaded.GetWidth(), 7u);
    EXPECT_EQ(loaded.GetHeight(), 5u);
    ASSERT_EQ(loaded.GetChannels(), 3u);
    EXPECT_EQ(Values(loaded), Values(colour)) << name;
  }
  // A grey PNG stays one channel.
  Image gray = Patterned(6, 4, 1);
  // The quality has no effect on PNG, so 0 is as good as any other value.
  ASSERT_EQ(gray.Save(dir.File("g.png"), 0), 0);
  Image loaded;
  ASSERT_EQ(loaded.Load(dir.File("g.png")), 0);
  ASSERT_EQ(loaded.GetChannels(), 1u);
  EXPECT_EQ(Values(loaded), Values(gray));
}

// A smooth colour picture that JPEG keeps close.
Image Smooth(unsigned w, unsigned h) {
  Image image(w, h, 3);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // For a width of 32 and a height of 24 the largest values are 40 + 31 * 4 = 164 and 60 + 23
      // * 3 = 129, so nothing wraps and the picture has no sharp edges.
      image.SetPixel(x, y, 0, static_cast<unsigned char>(40 + x * 4));
      image.SetPixel(x, y, 1, static_cast<unsigned char>(60 + y * 3));
      image.SetPixel(x, y, 2, 128);
    }
  }
  return image;
}

TEST(ImageFileTest, JpegRoundTripIsClose) {
  test::TempDir dir;
  Image image = Smooth(32, 24);
  // Only "a.jpg" is written with the given quality of 95; the other two names are recognised as
  // JPEG but use 100.
  for (const char* name : {"a.jpg", "b.jpeg", "c.JPG"}) {
    ASSERT_EQ(image.Save(dir.File(name), 95), 0) << name;
    Image loaded;
    ASSERT_EQ(loaded.Load(dir.File(name)), 0) << name;
    ASSERT_EQ(loaded.GetWidth(), 32u);
    ASSERT_EQ(loaded.GetHeight(), 24u);
    ASSERT_EQ(loaded.GetChannels(), 3u);
    int worst = 0;
    for (size_t i = 0; i < Values(image).size(); ++i) {
      worst = std::max(worst, std::abs(int(image.GetData()[i]) - int(loaded.GetData()[i])));
    }
    // JPEG is lossy, so a difference of up to 8 per value is allowed.
    EXPECT_LE(worst, 8) << name;
  }
}

TEST(ImageFileTest, JpegQualityIsUsedForDotJpg) {
  test::TempDir dir;
  // The pattern changes from pixel to pixel, which JPEG compresses badly, so the quality has a
  // clear effect on the file size.
  Image image = Patterned(64, 64, 3);
  ASSERT_EQ(image.Save(dir.File("low.jpg"), 5), 0);
  ASSERT_EQ(image.Save(dir.File("high.jpg"), 100), 0);
  struct stat low, high;
  ASSERT_EQ(stat(dir.File("low.jpg").c_str(), &low), 0);
  ASSERT_EQ(stat(dir.File("high.jpg").c_str(), &high), 0);
  EXPECT_LT(low.st_size, high.st_size);
}

TEST(ImageFileTest, DoubleImagesAreWrittenAsLimitedBytes) {
  test::TempDir dir;
  // One value below the byte range, one with a fraction, one above the range and NaN: each takes a
  // different way through the conversion to bytes.
  const double data[4] = {-20.0, 12.7, 300.0, std::numeric_limits<double>::quiet_NaN()};
  DoubleImage image;
  ASSERT_EQ(image.CreateFromData(data, 4, 1, 1), 0);
  ASSERT_EQ(image.Save(dir.File("d.png"), 0), 0);
  DoubleImage loaded;
  ASSERT_EQ(loaded.Load(dir.File("d.png")), 0);
  ASSERT_EQ(loaded.GetWidth(), 4u);
  EXPECT_EQ(loaded.GetPixel(0, 0, 0), 0.0);
  EXPECT_EQ(loaded.GetPixel(1, 0, 0), 12.0);
  EXPECT_EQ(loaded.GetPixel(2, 0, 0), 255.0);
  EXPECT_EQ(loaded.GetPixel(3, 0, 0), 0.0);
}

TEST(ImageFileTest, SaveFailures) {
  test::TempDir dir;
  Image image = Patterned(4, 4, 3);
  // Fewer than four characters: nothing is written.
  EXPECT_EQ(image.Save("a.b", 90), status::kImageSaveFailed);
  EXPECT_EQ(image.Save("", 90), status::kImageSaveFailed);
  // This is a path relative to the working directory, not to the temporary folder, just like the
  // one given to Save.
  EXPECT_FALSE(FileExists("a.b"));
  // Formats that cannot be written in-process.
  for (const char* name : {"a.gif", "a.tif", "a.ppm", "a.webp", "noextension", "a.jpg.txt"}) {
    EXPECT_EQ(image.Save(dir.File(name), 90), status::kImageSaveFailed) << name;
    EXPECT_FALSE(FileExists(dir.File(name))) << name;
  }
  // A folder that does not exist.
  EXPECT_EQ(image.Save(dir.File("missing/a.png"), 90), status::kImageSaveFailed);
  // An empty image writes nothing.
  EXPECT_EQ(Image().Save(dir.File("empty.png"), 90), status::kImageSaveFailed);
  // Save tests for pixels before it opens the file, so not even a file of length 0 appears.
  EXPECT_FALSE(FileExists(dir.File("empty.png")));
}

TEST(ImageFileTest, LoadFailuresLeaveTheImageUnchanged) {
  test::TempDir dir;
  Image good = Patterned(6, 6, 3);
  ASSERT_EQ(good.Save(dir.File("good.png"), 0), 0);
  ASSERT_EQ(good.Save(dir.File("good.bmp"), 0), 0);
  ASSERT_EQ(Smooth(16, 16).Save(dir.File("good.jpg"), 90), 0);

  // Files that do not exist, a folder named like a picture, formats that are not handled, a name
  // without extension, the folder itself and an empty path.
  std::vector<std::string> bad = {dir.File("missing.png"), dir.File("missing.bmp"), dir.File("dir.jpg"),
                                  dir.File("a.gif"), dir.File("a.tif"), dir.File("a.ppm"), dir.File("plain"),
                                  dir.Path(), ""};
  // The folder must exist so that Load gets past the name and fails on the file itself.
  ASSERT_EQ(mkdir(dir.File("dir.jpg").c_str(), 0700), 0);
  dir.Write("a.gif", "GIF89a....");
  dir.Write("a.tif", "II*\0");
  dir.Write("a.ppm", "P6\n1 1\n255\nabc");
  // The same content as in the file before, under a name without extension: the format comes from
  // the name and not from the content.
  dir.Write("plain", "P6\n1 1\n255\nabc");
  // Files whose content is not what the extension says, and truncated files.
  dir.Write("text.png", "not a png at all");
  dir.Write("text.jpg", "not a jpeg at all");
  // Starts with the right two letters but has only 15 bytes, fewer than the 54 of a BMP header.
  dir.Write("text.bmp", "BM not a bitmap");
  bad.push_back(dir.File("text.png"));
  bad.push_back(dir.File("text.jpg"));
  bad.push_back(dir.File("text.bmp"));
  // Headers that declare more pixels than the file holds or than any picture has.
  {
    std::ifstream in(dir.File("good.bmp"), std::ios::binary);
    std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string wide = bmp;
    // The width occupies the bytes from 0x12 on, lowest first, so 0x10 in the third one stands for
    // 16 * 65536 pixels. Such rows are far longer than the file.
    wide[0x12] = 0x00;
    wide[0x13] = 0x00;
    wide[0x14] = 0x10;  // width 2^20
    dir.Write("wide.bmp", wide);
    std::string topDown = bmp;
    // The top bit of the height is set, which BmpAcceptable refuses before it looks at the size.
    for (int i = 0x16; i < 0x1A; ++i) topDown[i] = '\xff';  // height -1
    dir.Write("topdown.bmp", topDown);
    std::string compressed = bmp;
    compressed[0x1E] = 1;  // run-length coded
    dir.Write("rle.bmp", compressed);
    std::ifstream pin(dir.File("good.png"), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>());
    // PNG stores the width with the highest byte first, so here the large value goes into the
    // second byte and not into the third.
    png[16] = 0x00;
    png[17] = 0x10;  // width 2^20
    dir.Write("wide.png", png);
    for (const char* name : {"wide.bmp", "topdown.bmp", "rle.bmp", "wide.png"}) bad.push_back(dir.File(name));
  }
  for (const char* name : {"good.png", "good.bmp", "good.jpg"}) {
    std::ifstream in(dir.File(name), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For BMP, the lengths up to 30 end inside the header, while 60 keeps the header but not the
    // rows: a 6 x 6 picture at 24 bits has 6 rows of 20 bytes, so it needs 54 + 120 = 174 bytes.
    for (size_t length : {size_t(0), size_t(10), size_t(30), size_t(60), content.size() / 2}) {
      // The prefix "cut" is what the loop below looks for when it allows a shortened JPEG to
      // decode.
      const std::string truncated = "cut" + std::to_string(length) + "_" + name;
      dir.Write(truncated, content.substr(0, length));
      bad.push_back(dir.File(truncated));
    }
  }
  for (const std::string& path : bad) {
    // Every path gets a fresh image, so one wrong result cannot hide or cause another.
    Image image = Patterned(3, 2, 1);
    const std::vector<unsigned char> before = Values(image);
    const int rtn = image.Load(path);
    // A cut-off JPEG may still decode (libjpeg fills the rest); then the size is the file's.
    if (rtn == 0 && path.find("cut") != std::string::npos && path.find(".jpg") != std::string::npos) {
      // 16 is the width of the JPEG before it was cut, so the decoded picture has its declared
      // size and not that of the old image.
      EXPECT_EQ(image.GetWidth(), 16u);
      continue;
    }
    EXPECT_EQ(rtn, status::kImageLoadFailed) << path;
    EXPECT_EQ(Values(image), before) << path;
    EXPECT_EQ(image.GetWidth(), 3u) << path;
  }
}

TEST(ImageFileTest, LoadFromBufferIsNotSupported) {
  Image image = Patterned(2, 2, 1);
  const unsigned char bytes[4] = {0xff, 0xd8, 0xff, 0xe0};
  EXPECT_EQ(image.LoadFromBuffer(std::string("\xff\xd8\xff\xe0", 4)), status::kImageLoadFailed);
  EXPECT_EQ(image.LoadFromBuffer(bytes, sizeof(bytes)), status::kImageLoadFailed);
  // The image that was there before the two refused calls is still in place.
  EXPECT_EQ(image.GetWidth(), 2u);
}

// Every converter CImg knows of, as a script that leaves a mark when started.
TEST(ImageFileTest, UnknownFormatsStartNoProcess) {
  test::TempDir dir;
  const std::string mark = dir.File("started");
  const std::string bin = dir.File("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  for (const char* tool : {"convert", "magick", "gm", "medcon", "dcraw", "ffmpeg", "gzip", "gunzip", "gs", "curl",
                           "wget", "which", "sh"}) {
    const std::string script = bin + "/" + tool;
    {
      // The inner block closes the stream, so the script is complete on disk before it is made
      // executable.
      std::ofstream out(script);
      // The interpreter is given by its full path, so the scripts work even though a script named
      // "sh" comes first in PATH. Each run appends its name to the mark file.
      out << "#!/bin/sh\necho " << tool << " >> '" << mark << "'\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  }
  const char* oldPath = std::getenv("PATH");
  // The folder goes in front of the old value, so a converter looked up by name would be one of
  // these scripts and would leave its mark.
  ASSERT_EQ(setenv("PATH", (bin + ":" + (oldPath ? oldPath : "")).c_str(), 1), 0);

  dir.Write("a.gif", "GIF89a");
  dir.Write("a.tif", "II*");
  dir.Write("a.pdf", "%PDF-1.4");
  dir.Write("a.cr2", "raw");
  dir.Write("a.gz", "\x1f\x8b");
  Image image = Patterned(4, 4, 3);
  // The last two names have no file behind them; Load refuses them by extension like the others.
  for (const char* name : {"a.gif", "a.tif", "a.pdf", "a.cr2", "a.gz", "a.dcm", "a.mp4"}) {
    EXPECT_EQ(image.Load(dir.File(name)), status::kImageLoadFailed) << name;
    EXPECT_EQ(image.Save(dir.File(std::string("out_") + name), 90), status::kImageSaveFailed) << name;
  }
  EXPECT_EQ(image.Load("http://example.invalid/a.gif"), status::kImageLoadFailed);
  // Here the extension is accepted, so the text is opened as an ordinary file path, and no such
  // file exists. The line before is refused by its extension already.
  EXPECT_EQ(image.Load("https://example.invalid/a.jpg"), status::kImageLoadFailed);
  setenv("PATH", oldPath ? oldPath : "", 1);
  // The mark file appears as soon as one script runs, so its absence covers all the loads and
  // saves above.
  EXPECT_FALSE(FileExists(mark));
}

}  // namespace
}  // namespace tavri
