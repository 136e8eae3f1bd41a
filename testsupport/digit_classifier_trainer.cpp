#include "testsupport/digit_classifier_trainer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "testsupport/glyph_renderer.h"

namespace tavri {
namespace test {
namespace {

// Paper and ink grey levels; mask coverage mixes the two.
constexpr unsigned char kPaper = 228, kInk = 30;
// Glyph heights of the working image: eye distances 50 (23 px) to 100 (47 px).
constexpr unsigned kHeights[] = {23, 28, 36, 47};

// The glyph centred in a patch of patchW x patchH, moved by (dx, dy).
ImageBaseCImg<unsigned char> Patch(const GlyphMask& mask, unsigned patchW, unsigned patchH, int dx, int dy) {
  ImageBaseCImg<unsigned char> patch(patchW, patchH, 3);
  unsigned char* data = patch.GetData();
  const size_t plane = size_t(patchW) * patchH;
  // A glyph larger than the patch gives a negative offset and is cut at the border. Height 47 at
  // size 1.1 gives a 52-row glyph in a 51-row patch, so top is 0, or -1 with dy = -1, which drops
  // the first glyph row.
  const int left = int(patchW - mask.width) / 2 + dx, top = int(patchH - mask.height) / 2 + dy;
  for (unsigned y = 0; y < patchH; ++y) {
    for (unsigned x = 0; x < patchW; ++x) {
      const int gx = int(x) - left, gy = int(y) - top;
      double a = 0.0;
      if (gx >= 0 && gy >= 0 && gx < int(mask.width) && gy < int(mask.height)) a = mask.At(unsigned(gx), unsigned(gy));
      // Coverage 0 gives 228, 1 gives 30 and 0.5 gives 129.
      const auto v = static_cast<unsigned char>(std::lround(kPaper * (1.0 - a) + kInk * a));
      for (int c = 0; c < 3; ++c) data[size_t(c) * plane + size_t(y) * patchW + x] = v;
    }
  }
  return patch;
}

}  // namespace

std::vector<SvmContainerRecord> TrainDigitClassifier(const DigitTrainerOptions& options) {
  std::vector<SvmContainerRecord> records;
  const double aspectOfZero = GlyphAspect('0');
  for (const char c : options.characters) {
    std::vector<double> mean;
    int samples = 0;
    const std::vector<unsigned> heights =
        options.heights.empty() ? std::vector<unsigned>(std::begin(kHeights), std::end(kHeights)) : options.heights;
    for (const unsigned height : heights) {
      // The reader's box: the second widest glyph (about half the height) plus
      // a margin of 2 on every side.
      unsigned patchW = unsigned(std::lround(height * 0.5)) + 4, patchH = height + 4;
      if (options.patchWidthPerHeight > 0.0) patchW = unsigned(std::lround(height * options.patchWidthPerHeight));
      if (options.patchHeightPerHeight > 0.0) patchH = unsigned(std::lround(height * options.patchHeightPerHeight));
      for (const double size : {0.9, 1.0, 1.1}) {
        const unsigned gh = unsigned(std::lround(height * size));
        const double width = std::min(GlyphAspect(c) / aspectOfZero * options.glyphWidthPerHeight, 16.0 / 28.0) * gh;
        const unsigned gw = unsigned(std::max(1L, std::lround(width)));
        for (const bool blurred : {false, true}) {
          const GlyphMask mask = RenderGlyph(c, gw, gh, blurred);
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              std::vector<double> feature;
              const ImageBaseCImg<unsigned char> patch = Patch(mask, patchW, patchH, dx, dy);
              const int code = options.feature ? options.feature(patch, &feature)
                                               : ComputeIdDigitFeature(patch, options.width, options.height,
                                                                       options.binSize, &feature);
              EXPECT_EQ(code, 0);
              if (code != 0) return {};
              if (mean.empty()) mean.assign(feature.size(), 0.0);
              for (size_t k = 0; k < feature.size(); ++k) mean[k] += feature[k];
              ++samples;
            }
          }
        }
      }
    }
    for (double& v : mean) v /= samples;
    // Nearest mean: score = w . x - |w|^2 / 2 with the weights as read back.
    CompressedSvm svm = QuantiseSvm(mean, 0.0, 1, -1);
    double squared = 0.0;
    for (const double w : DequantisedWeights(svm)) squared += w * w;
    svm.rho = squared / 2.0;
    SvmContainerRecord record;
    record.classId = options.digitValueIds ? c - '0' : static_cast<unsigned char>(c);
    record.name = std::string(1, c);
    record.svm = svm;
    records.push_back(record);
  }
  return records;
}

void WriteDigitClassifier(const std::string& path, const DigitTrainerOptions& options) {
  WriteSvmContainer(path, TrainDigitClassifier(options));
}

}  // namespace test
}  // namespace tavri
