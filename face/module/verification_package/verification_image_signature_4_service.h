// Per-picture signature of the verification package: an 80 x 80 grey
// thumbnail of the face in zig-zag order and the rectangle it was cut from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"

namespace tavri {
namespace face {
namespace module {

class VerificationImageSignature {
 public:
  static constexpr int kSide = 80;
  static constexpr size_t kThumbnailBytes = size_t(kSide) * kSide;
  static constexpr size_t kSignatureBytes = kThumbnailBytes + 16;

  VerificationImageSignature();

  // Fills the zig-zag table of kSide.
  void BuildZigzagTable();
  // For each raster position row * side + column, the cell's position in the
  // JPEG zig-zag walk extended to a side x side block.
  static std::vector<int32_t> MakeZigzagTable(int side);
  const std::vector<int32_t>& GetZigzagTable() const { return mZigzag; }

  // 6,416 bytes: the thumbnail's grey values minus 128 as signed bytes in
  // zig-zag order, then x, y, width, height of the cropped rectangle as
  // little-endian int32. A rectangle of zero size, or one less than half
  // inside the image, is replaced by the whole image.
  //   -10000  empty image or null out
  int ComputeImageSignature(const ImageBaseCImg<unsigned char>& image, const Rect& faceRect,
                            std::string* out) const;

 private:
  std::vector<int32_t> mZigzag;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
