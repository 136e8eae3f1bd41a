/*
 * Builds the feature in three stages: PrepareGray brings the patch to the configured size in grey,
 * mLbp turns it into a code image, and AppendHistograms counts the codes block by block. Extract
 * and ExtractGeneral differ in the operator, the code type and whether out is cleared. Init has to
 * succeed first; the block count doubles as the readiness flag.
 */
#include "common/image/lbp_feature_extractor.h"

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// Patches are small; larger rectangles or features are configuration errors.
constexpr int kMaxRectSide = 4096;
constexpr size_t kMaxFeatureLength = size_t(1) << 24;

}  // namespace

int LbpFeatureExtractor::Init(const JsonConfigHelper& config) {
  return CatchJsonErrors([&]() {
    LbpParam param;
    int code = param.FromJson(config.GetRoot());
    if (code != 0) return code;
    // Set up in a local because a failed Lbp::Init leaves its object uninitialised; using mLbp
    // here would lose the operator of an earlier Init.
    Lbp lbp;
    code = lbp.Init(param);
    if (code != 0) return code;
    int hBlocks = 0, wBlocks = 0, rectWidth = 0, rectHeight = 0;
    if ((code = config.GetInt("lbp_h_blocks", &hBlocks)) != 0) return code;
    if ((code = config.GetInt("lbp_w_blocks", &wBlocks)) != 0) return code;
    if ((code = config.GetInt("rect_width", &rectWidth)) != 0) return code;
    if ((code = config.GetInt("rect_height", &rectHeight)) != 0) return code;
    // Block counts no larger than their side keep the integer divisions in AppendHistograms at 1
    // or more, so the scale never divides by zero.
    if (rectWidth <= 0 || rectHeight <= 0 || rectWidth > kMaxRectSide || rectHeight > kMaxRectSide ||
        hBlocks <= 0 || wBlocks <= 0 || hBlocks > rectHeight || wBlocks > rectWidth)
      return status::kLbpParamInvalid;
    // The cast makes the whole product size_t: 4000 * 4000 blocks of 65536 bins is about 10^12,
    // beyond a 32-bit int.
    if (static_cast<size_t>(hBlocks) * wBlocks * lbp.GetBinNumber() > kMaxFeatureLength)
      return status::kLbpParamInvalid;
    mHBlocks = hBlocks;
    mWBlocks = wBlocks;
    mRectWidth = rectWidth;
    mRectHeight = rectHeight;
    mLbp = lbp;
    return static_cast<int>(status::kOk);
  });
}

size_t LbpFeatureExtractor::GetFeatureLength() const {
  return static_cast<size_t>(mHBlocks) * mWBlocks * mLbp.GetBinNumber();
}

int LbpFeatureExtractor::PrepareGray(const ImageBase<unsigned char>& image,
                                     ImageBaseCImg<unsigned char>* gray) const {
  if (mHBlocks <= 0 || !mLbp.IsInitialised()) return status::kNotInitialized;
  if (image.GetWidth() == 0 || image.GetHeight() == 0 || image.GetChannels() == 0)
    return status::kInvalidValue;
  int code = image.GetResized(mRectWidth, mRectHeight, gray, 1);
  if (code != 0) return code;
  if (gray->GetChannels() > 1 && (code = gray->ConvertToGray()) != 0) return code;
  return status::kOk;
}

template <typename Code>
void LbpFeatureExtractor::AppendHistograms(const Code* codes, unsigned width, unsigned height,
                                           bool roundCodes, std::vector<double>* out) const {
  const unsigned bins = mLbp.GetBinNumber();
  // Division rounds down, so leftover rows and columns fall in no block: width 10 with 3 blocks
  // gives 3-pixel blocks and skips column 9.
  const unsigned blockHeight = height / mHBlocks;
  const unsigned blockWidth = width / mWBlocks;
  const double scale = 1.0 / (blockWidth * blockHeight);
  std::vector<unsigned> histogram(bins);
  for (int bx = 0; bx < mWBlocks; ++bx) {
    for (int by = 0; by < mHBlocks; ++by) {
      std::fill(histogram.begin(), histogram.end(), 0u);
      for (unsigned y = by * blockHeight; y < (by + 1) * blockHeight; ++y) {
        const Code* line = codes + static_cast<size_t>(y) * width;
        for (unsigned x = bx * blockWidth; x < (bx + 1) * blockWidth; ++x) {
          // The added half makes the cast below round to nearest, so a double code of 6.9999 lands
          // in bin 7, not 6.
          const double value = roundCodes ? static_cast<double>(line[x]) + 0.5 : static_cast<double>(line[x]);
          // Tested before the cast, which is undefined for a double outside the unsigned range. A
          // skipped code still counts in the block area, so that histogram sums to less than 1.
          if (value >= 0.0 && value < bins) ++histogram[static_cast<unsigned>(value)];
        }
      }
      for (unsigned b = 0; b < bins; ++b) out->push_back(histogram[b] * scale);
    }
  }
}

int LbpFeatureExtractor::Extract(const ImageBase<unsigned char>& image, std::vector<double>* out) const {
  ImageBaseCImg<unsigned char> gray;
  int code = PrepareGray(image, &gray);
  if (code != 0) return code;
  ImageBaseCImg<unsigned char> codes;
  if ((code = mLbp.ComputeLbp8(gray, &codes)) != 0) return code;
  // Cleared after the last step that returns an error, so a failure leaves out as the caller
  // passed it.
  out->clear();
  out->reserve(GetFeatureLength());
  AppendHistograms(codes.GetData(), codes.GetWidth(), codes.GetHeight(), false, out);
  return status::kOk;
}

int LbpFeatureExtractor::ExtractGeneral(const ImageBase<unsigned char>& image,
                                        std::vector<double>* out) const {
  ImageBaseCImg<unsigned char> gray;
  int code = PrepareGray(image, &gray);
  if (code != 0) return code;
  ImageBaseCImg<double> codes;
  if ((code = mLbp.ComputeLbp(gray, &codes)) != 0) return code;
  out->reserve(out->size() + GetFeatureLength());
  AppendHistograms(codes.GetData(), codes.GetWidth(), codes.GetHeight(), true, out);
  return status::kOk;
}

}  // namespace tavri
