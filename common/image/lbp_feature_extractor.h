// Block histograms of local binary patterns: the patch is resized to a fixed
// size, turned grey and LBP-coded; the codes are counted per block, each
// histogram scaled by the block area. Block (bx, by) holds the entries
// ((bx * hBlocks) + by) * bins + b.
#pragma once

#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/lbp.h"

namespace tavri {

template <typename T>
class ImageBaseCImg;

class LbpFeatureExtractor {
 public:
  LbpFeatureExtractor() = default;
  LbpFeatureExtractor(const LbpFeatureExtractor&) = default;
  LbpFeatureExtractor& operator=(const LbpFeatureExtractor&) = default;
  virtual ~LbpFeatureExtractor() = default;

  // The LbpParam keys plus "lbp_h_blocks", "lbp_w_blocks", "rect_width",
  // "rect_height". -10302 for a missing key, -10309 for a wrong type, -106
  // for unusable operator parameters or block counts that leave a block
  // without pixels (or absurd sizes). The extractor is unchanged on failure.
  int Init(const JsonConfigHelper& config);

  // The feature with Lbp::ComputeLbp8 (P = 8); out is replaced.
  // -10007 before Init, -10031 for an empty image.
  int Extract(const ImageBase<unsigned char>& image, std::vector<double>* out) const;
  // The same with Lbp::ComputeLbp (any P); the histograms are appended to out.
  int ExtractGeneral(const ImageBase<unsigned char>& image, std::vector<double>* out) const;

  int GetHBlocks() const { return mHBlocks; }
  int GetWBlocks() const { return mWBlocks; }
  int GetRectWidth() const { return mRectWidth; }
  int GetRectHeight() const { return mRectHeight; }
  const Lbp& GetLbp() const { return mLbp; }
  // Entries one Extract produces (0 before Init).
  size_t GetFeatureLength() const;

 private:
  // The patch resized to the rectangle and turned grey.
  int PrepareGray(const ImageBase<unsigned char>& image, ImageBaseCImg<unsigned char>* gray) const;
  template <typename Code>
  void AppendHistograms(const Code* codes, unsigned width, unsigned height, bool roundCodes,
                        std::vector<double>* out) const;

  int mHBlocks = 0;
  int mWBlocks = 0;
  int mRectWidth = 0;
  int mRectHeight = 0;
  Lbp mLbp;
};

}  // namespace tavri
