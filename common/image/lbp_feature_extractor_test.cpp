/*
 * Checks the extractor from its JSON settings to the finished histograms. The helpers produce a
 * config text, an initialised extractor and a repeatable patch. Where a test needs expected values
 * per bin, it runs the operator from GetLbp on a patch that already has the rectangle's size and
 * counts the codes itself. Such tests therefore check layout, counting and scaling, and leave the
 * codes themselves to the operator's own tests.
 */
#include "common/image/lbp_feature_extractor.h"

#include <numeric>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// The helpers use EXPECT because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns one.
JsonConfigHelper Config(const std::string& text) {
  JsonConfigHelper config;
  EXPECT_EQ(config.LoadFromString(text, false), 0) << text;
  return config;
}

// With 8 points the uniform default gives 59 bins per block; passing false gives 256, one per raw
// code.
std::string ConfigText(int points, int hBlocks, int wBlocks, int width, int height, bool uniform = true) {
  return "{\"lbp_radius\": 1, \"lbp_point_number\": " + std::to_string(points) +
         ", \"lbp_enable_uniform_mode\": " + (uniform ? "true" : "false") +
         ", \"lbp_h_blocks\": " + std::to_string(hBlocks) + ", \"lbp_w_blocks\": " + std::to_string(wBlocks) +
         ", \"rect_width\": " + std::to_string(width) + ", \"rect_height\": " + std::to_string(height) + "}";
}

LbpFeatureExtractor Extractor(const std::string& text) {
  LbpFeatureExtractor extractor;
  EXPECT_EQ(extractor.Init(Config(text)), 0) << text;
  return extractor;
}

Image Pattern(unsigned w, unsigned h, unsigned channels = 1) {
  Image image;
  EXPECT_EQ(image.Create(w, h, channels), 0);
  // The x * y term keeps rows from being shifted copies of each other, and c * 50 makes the
  // channels differ. Pixel (1, 1) of channel 0 is 37 + 101 + 13 = 151.
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x)
        image.SetPixel(x, y, c, static_cast<unsigned char>((x * 37 + y * 101 + c * 50 + x * y * 13) % 256));
  return image;
}

TEST(LbpFeatureExtractor, InitCodes) {
  struct Case {
    std::string text;
    int code;
  };
  // Where several things are wrong, the order of checks in Init decides the code: radius "one" is
  // a type error from the operator parameters, although the block and rectangle keys are missing
  // too. The last case passes the side checks, but 4000 * 4000 * 65536 entries exceed the length
  // limit.
  const Case cases[] = {
      {ConfigText(8, 2, 3, 12, 8), 0},
      {R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_w_blocks": 2, "rect_width": 8, "rect_height": 8})",
       status::kJsonKeyMissing},
      {R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_h_blocks": 2, "lbp_w_blocks": 2, "rect_width": 8})",
       status::kJsonKeyMissing},
      {R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_h_blocks": "2", "lbp_w_blocks": 2,
           "rect_width": 8, "rect_height": 8})",
       status::kJsonTypeError},
      {R"({"lbp_radius": "one", "lbp_point_number": 8})", status::kJsonTypeError},
      // Unusable operator parameters, including a missing point number.
      {R"({"lbp_radius": 1, "lbp_h_blocks": 2, "lbp_w_blocks": 2, "rect_width": 8, "rect_height": 8})",
       status::kLbpParamInvalid},
      {ConfigText(7, 2, 2, 8, 8), status::kLbpParamInvalid},
      // Blocks without pixels, or no blocks.
      {ConfigText(8, 0, 2, 8, 8), status::kLbpParamInvalid},
      {ConfigText(8, 2, 0, 8, 8), status::kLbpParamInvalid},
      {ConfigText(8, 2, -1, 8, 8), status::kLbpParamInvalid},
      {ConfigText(8, 9, 2, 8, 8), status::kLbpParamInvalid},
      {ConfigText(8, 2, 9, 8, 8), status::kLbpParamInvalid},
      {ConfigText(8, 1, 1, 0, 8), status::kLbpParamInvalid},
      {ConfigText(8, 1, 1, 8, -8), status::kLbpParamInvalid},
      {ConfigText(8, 1, 1, 100000, 8), status::kLbpParamInvalid},
      {ConfigText(16, 4000, 4000, 4000, 4000, false), status::kLbpParamInvalid},
  };
  for (const Case& c : cases) {
    LbpFeatureExtractor extractor;
    EXPECT_EQ(extractor.Init(Config(c.text)), c.code) << c.text;
    // A refused Init must leave the fresh extractor in its default state: no length, and both
    // extraction paths closed.
    if (c.code != 0) {
      EXPECT_EQ(extractor.GetFeatureLength(), 0u);
      std::vector<double> out;
      EXPECT_EQ(extractor.Extract(Pattern(8, 8), &out), status::kNotInitialized);
      EXPECT_EQ(extractor.ExtractGeneral(Pattern(8, 8), &out), status::kNotInitialized);
    }
  }
}

TEST(LbpFeatureExtractor, LayoutIsBlockColumnMajor) {
  // 6 x 4 patch, 2 block rows, 3 block columns: blocks of 2 x 2 pixels.
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 2, 3, 6, 4, false));
  // Already 6 x 4 and grey, so the codes computed directly below can be compared with those inside
  // Extract, provided resizing to the same size keeps the pixels.
  const Image patch = Pattern(6, 4);
  std::vector<double> feature;
  ASSERT_EQ(extractor.Extract(patch, &feature), 0);
  ASSERT_EQ(feature.size(), 2u * 3 * 256);
  Image codes;
  ASSERT_EQ(extractor.GetLbp().ComputeLbp8(patch, &codes), 0);
  for (int bx = 0; bx < 3; ++bx) {
    for (int by = 0; by < 2; ++by) {
      std::vector<double> expected(256, 0.0);
      // Each of the 4 pixels in a block adds 1/4, which binary doubles hold exactly, so the
      // vectors can be compared with EXPECT_EQ.
      for (int y = by * 2; y < by * 2 + 2; ++y)
        for (int x = bx * 2; x < bx * 2 + 2; ++x) expected[codes.GetPixel(x, y, 0)] += 0.25;
      // Block rows vary fastest: block (2, 1) starts at (2 * 2 + 1) * 256 = 1280.
      const double* block = feature.data() + ((bx * 2) + by) * 256;
      EXPECT_EQ(std::vector<double>(block, block + 256), expected) << bx << "," << by;
    }
  }
  // The blocks do differ, so the layout is observable.
  EXPECT_NE(std::vector<double>(feature.begin(), feature.begin() + 256),
            std::vector<double>(feature.begin() + 256, feature.begin() + 512));
}

TEST(LbpFeatureExtractor, EveryBlockSumsToOne) {
  // 24 / 4 and 18 / 3 leave no remainder, so blocks are 6 x 6 pixels. A sum of 1 shows that no
  // code fell outside the 59 bins; the tolerance covers 1/36 being inexact.
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 3, 4, 24, 18));
  std::vector<double> feature;
  ASSERT_EQ(extractor.Extract(Pattern(40, 31, 3), &feature), 0);
  ASSERT_EQ(feature.size(), 12u * 59);
  for (size_t block = 0; block < 12; ++block) {
    const double sum = std::accumulate(feature.begin() + block * 59, feature.begin() + (block + 1) * 59, 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-12) << block;
  }
}

TEST(LbpFeatureExtractor, FlatPatchCodesEveryPixelAsZero) {
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 1, 2, 8, 8));
  Image flat;
  ASSERT_EQ(flat.Create(16, 16, 1), 0);
  std::vector<double> feature;
  ASSERT_EQ(extractor.Extract(flat, &feature), 0);
  // Neighbours equal to the centre set no bit, and the uniform mapping puts code 0 in bin 57. The
  // two blocks therefore hold 1.0 at entries 57 and 116.
  for (size_t i = 0; i < feature.size(); ++i) EXPECT_EQ(feature[i], i % 59 == 57 ? 1.0 : 0.0) << i;
}

TEST(LbpFeatureExtractor, RemainderColumnsAreNotCounted) {
  // Width 10 with 3 block columns: blocks 3 wide, column 9 never counted.
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 1, 3, 10, 4, false));
  Image a = Pattern(10, 4);
  // 100 is above both values written to column 9, so swapping those values cannot change a
  // comparison made from column 8.
  for (unsigned y = 0; y < 4; ++y) a.SetPixel(8, y, 0, 100);
  Image b = a;
  // Column 9 holds 0/1 patterns below column 8: the codes of column 8 stay,
  // those of column 9 differ.
  for (unsigned y = 0; y < 4; ++y) {
    a.SetPixel(9, y, 0, y % 2);
    b.SetPixel(9, y, 0, 1 - y % 2);
  }
  Image codesA, codesB;
  ASSERT_EQ(extractor.GetLbp().ComputeLbp8(a, &codesA), 0);
  ASSERT_EQ(extractor.GetLbp().ComputeLbp8(b, &codesB), 0);
  bool column9Differs = false;
  for (unsigned y = 0; y < 4; ++y) {
    // These two checks keep the final comparison meaningful: the counted columns must have equal
    // codes, and the skipped column must really differ.
    for (unsigned x = 0; x < 9; ++x) ASSERT_EQ(codesA.GetPixel(x, y, 0), codesB.GetPixel(x, y, 0));
    column9Differs |= codesA.GetPixel(9, y, 0) != codesB.GetPixel(9, y, 0);
  }
  ASSERT_TRUE(column9Differs);
  std::vector<double> fa, fb;
  ASSERT_EQ(extractor.Extract(a, &fa), 0);
  ASSERT_EQ(extractor.Extract(b, &fb), 0);
  EXPECT_EQ(fa, fb);
  for (size_t block = 0; block < 3; ++block) {
    const double sum = std::accumulate(fa.begin() + block * 256, fa.begin() + (block + 1) * 256, 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-12);  // 12 pixels, each 1/12
  }
}

TEST(LbpFeatureExtractor, ExtractReplacesExtractGeneralAppends) {
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 2, 2, 8, 8));
  const Image patch = Pattern(20, 20);
  // The two seed values would make the size 238 instead of 236 if Extract appended.
  std::vector<double> out = {1.0, 2.0};
  ASSERT_EQ(extractor.Extract(patch, &out), 0);
  EXPECT_EQ(out.size(), 4u * 59);
  ASSERT_EQ(extractor.Extract(patch, &out), 0);
  EXPECT_EQ(out.size(), 4u * 59);
  std::vector<double> general = {1.0};
  ASSERT_EQ(extractor.ExtractGeneral(patch, &general), 0);
  EXPECT_EQ(general.size(), 1u + 4 * 59);
  EXPECT_EQ(general[0], 1.0);
  ASSERT_EQ(extractor.ExtractGeneral(patch, &general), 0);
  EXPECT_EQ(general.size(), 1u + 2 * 4 * 59);
  // One call adds 236 entries, so after the seed the first copy fills 1 to 236 and the second
  // starts at 237.
  EXPECT_TRUE(std::equal(general.begin() + 1, general.begin() + 1 + 236, general.begin() + 237));
}

TEST(LbpFeatureExtractor, ExtractGeneralCountsRoundedCodes) {
  // P = 4: the general operator is the only one that serves it.
  const LbpFeatureExtractor extractor = Extractor(ConfigText(4, 1, 1, 6, 6));
  const Image patch = Pattern(6, 6);
  std::vector<double> out;
  // ComputeLbp8 refuses 4 points, and Extract passes its status on without touching out, which is
  // still empty for the appending call below.
  EXPECT_EQ(extractor.Extract(patch, &out), status::kNotSupported);
  ASSERT_EQ(extractor.ExtractGeneral(patch, &out), 0);
  ASSERT_EQ(out.size(), 15u);
  ImageBaseCImg<double> codes;
  ASSERT_EQ(extractor.GetLbp().ComputeLbp(patch, &codes), 0);
  std::vector<double> expected(15, 0.0);
  // Adding 1/36 repeatedly can round differently from the extractor's count * scale, hence
  // EXPECT_DOUBLE_EQ below instead of exact equality.
  for (unsigned y = 0; y < 6; ++y)
    for (unsigned x = 0; x < 6; ++x) expected[static_cast<int>(codes.GetPixel(x, y, 0) + 0.5)] += 1.0 / 36;
  for (size_t b = 0; b < 15; ++b) EXPECT_DOUBLE_EQ(out[b], expected[b]) << b;
}

TEST(LbpFeatureExtractor, ColourInputIsTurnedGrey) {
  const LbpFeatureExtractor extractor = Extractor(ConfigText(8, 2, 2, 8, 8));
  // The patch has the rectangle's size, so resizing blends no pixels and greying before or after
  // it should give the same feature.
  const Image colour = Pattern(8, 8, 3);
  Image grey = colour;
  ASSERT_EQ(grey.ConvertToGray(), 0);
  std::vector<double> a, b;
  ASSERT_EQ(extractor.Extract(colour, &a), 0);
  ASSERT_EQ(extractor.Extract(grey, &b), 0);
  EXPECT_EQ(a, b);
  // A default image has no pixels; PrepareGray refuses it before trying to resize.
  Image empty;
  EXPECT_EQ(extractor.Extract(empty, &a), status::kInvalidValue);
}

TEST(LbpFeatureExtractor, CopiesWorkWithoutInit) {
  LbpFeatureExtractor copy;
  std::vector<double> expected;
  {
    const LbpFeatureExtractor original = Extractor(ConfigText(8, 2, 2, 8, 8));
    ASSERT_EQ(original.Extract(Pattern(12, 12), &expected), 0);
    // The original is destroyed at the end of this scope, so the copy has to carry the operator
    // and block settings itself, without an Init of its own.
    copy = original;
  }
  std::vector<double> out;
  ASSERT_EQ(copy.Extract(Pattern(12, 12), &out), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(copy.GetRectWidth(), 8);
}

}  // namespace
}  // namespace tavri
