/*
 * Checks the zig-zag table against the known JPEG order and then the signature bytes: which
 * rectangle is stored, what the thumbnail holds and which inputs are refused. The two helpers read
 * the rectangle back from the 16 bytes behind the 6400 thumbnail bytes.
 */
#include "face/module/verification_package/verification_image_signature_4_service.h"

#include <set>

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace module {
namespace {

int ReadInt32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte, because the value is stored lowest byte first.
  for (int i = 3; i >= 0; --i) v = (v << 8) | (unsigned char)s[at + size_t(i)];
  return int(int32_t(v));
}

Rect StoredRect(const std::string& signature) {
  return Rect(ReadInt32(signature, 6400), ReadInt32(signature, 6404),
              unsigned(ReadInt32(signature, 6408)), unsigned(ReadInt32(signature, 6412)));
}

TEST(ZigzagTableTest, ExtendsTheJpegWalk) {
  const std::vector<int32_t> table = VerificationImageSignature::MakeZigzagTable(8);
  // JPEG's zig-zag sequence of an 8 x 8 block: the raster cell of each step.
  const int jpeg[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  ASSERT_EQ(table.size(), 64u);
  // jpeg lists the cell of each step while the table lists the step of each cell, so one must
  // invert the other: jpeg[2] is 8 and table[8] is 2.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(table[size_t(jpeg[k])], k) << "step " << k;

  VerificationImageSignature signer;
  const std::vector<int32_t>& big = signer.GetZigzagTable();
  ASSERT_EQ(big.size(), 6400u);
  EXPECT_EQ(big[0 * 80 + 1], 1);
  EXPECT_EQ(big[1 * 80 + 0], 2);
  EXPECT_EQ(big[2 * 80 + 0], 3);
  EXPECT_EQ(big[0 * 80 + 2], 5);
  EXPECT_EQ(big[79 * 80 + 79], 6399);
  // 6400 distinct values show that no two pixels share a position in the signature.
  EXPECT_EQ(std::set<int32_t>(big.begin(), big.end()).size(), 6400u);
  EXPECT_EQ(*std::max_element(big.begin(), big.end()), 6399);
}

TEST(VerificationImageSignatureTest, CropRectangleRules) {
  // The pixel values do not matter here; only the stored rectangle and the log are checked.
  ImageBaseCImg<unsigned char> image(100, 60, 3);
  struct Case {
    const char* name;
    Rect face;
    Rect cropped;
    bool warns;
  };
  // The second and third cases stand on either side of the limit: 20 of 40 columns inside is
  // exactly half, 19 of 40 is 0.475.
  const Case cases[] = {
      {"inside", Rect(10, 5, 30, 40), Rect(10, 5, 30, 40), false},
      {"exactly half inside", Rect(-20, 10, 40, 20), Rect(-20, 10, 40, 20), false},
      {"less than half inside", Rect(-21, 10, 40, 20), Rect(0, 0, 100, 60), false},
      {"outside", Rect(200, 200, 10, 10), Rect(0, 0, 100, 60), false},
      {"no rectangle", Rect(0, 0, 0, 0), Rect(0, 0, 100, 60), true},
      {"zero height", Rect(5, 5, 10, 0), Rect(0, 0, 100, 60), true},
  };
  VerificationImageSignature signer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    std::string signature;
    ASSERT_EQ(signer.ComputeImageSignature(image, c.face, &signature), 0);
    ASSERT_EQ(signature.size(), 6416u);
    EXPECT_EQ(StoredRect(signature), c.cropped);
    // Comparing with warns also checks that no warning appears where none is expected, even when
    // the whole image is used.
    EXPECT_EQ(log.Contains("detRect width or height is 0!!!"), c.warns);
  }
}

TEST(VerificationImageSignatureTest, ThumbnailIsTheRoundedGreyMinus128) {
  struct Case {
    unsigned char r, g, b;
    int grey;  // round(0.299 r + 0.587 g + 0.114 b)
  };
  // The last case gives 2.99 + 11.74 + 22.8 = 37.53, so 38 shows rounding rather than truncation.
  const Case cases[] = {{200, 100, 50, 124}, {0, 0, 0, 0}, {255, 255, 255, 255}, {10, 20, 200, 38}};
  VerificationImageSignature signer;
  for (const Case& c : cases) {
    // Each image has a single colour, so cropping, resizing and the zig-zag order cannot change
    // the expected value.
    ImageBaseCImg<unsigned char> image(30, 20, 3);
    for (unsigned y = 0; y < 20; ++y)
      for (unsigned x = 0; x < 30; ++x) {
        image.SetPixel(x, y, 0, c.r);
        image.SetPixel(x, y, 1, c.g);
        image.SetPixel(x, y, 2, c.b);
      }
    std::string signature;
    ASSERT_EQ(signer.ComputeImageSignature(image, Rect(2, 2, 20, 10), &signature), 0);
    for (size_t i = 0; i < 6400; ++i) {
      ASSERT_EQ(int(int8_t(signature[i])), c.grey - 128) << i;
    }
  }
}

TEST(VerificationImageSignatureTest, RefusesEmptyImages) {
  VerificationImageSignature signer;
  ImageBaseCImg<unsigned char> empty;
  test::LogCapture log;
  std::string signature = "untouched";
  EXPECT_EQ(signer.ComputeImageSignature(empty, Rect(0, 0, 10, 10), &signature), -10000);
  EXPECT_EQ(signature, "untouched");
  EXPECT_TRUE(log.Contains("empty image!!"));
  // A valid image, so that only the null output can cause the refusal.
  ImageBaseCImg<unsigned char> image(4, 4, 1);
  EXPECT_EQ(signer.ComputeImageSignature(image, Rect(0, 0, 2, 2), nullptr), -10000);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
