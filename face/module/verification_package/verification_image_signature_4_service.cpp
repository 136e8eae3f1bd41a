/*
 * Reduces a picture to a fixed 6416-byte signature. The face rectangle, or the whole image where
 * that is unusable, is cropped, resized to 80 x 80 and turned to grey; the pixels are then
 * scattered to their zig-zag positions and the rectangle used is appended. The position table is
 * built in the constructor and only read while signing.
 */
#include "face/module/verification_package/verification_image_signature_4_service.h"

#include <algorithm>

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace module {
namespace {

void AppendInt32(int32_t value, std::string* out) {
  // Shifting the unsigned form is well defined for negative values too: -32 is stored as E0 FF FF
  // FF.
  const uint32_t v = uint32_t(value);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(char((v >> shift) & 0xFF));
}

}  // namespace

VerificationImageSignature::VerificationImageSignature() { BuildZigzagTable(); }

void VerificationImageSignature::BuildZigzagTable() { mZigzag = MakeZigzagTable(kSide); }

std::vector<int32_t> VerificationImageSignature::MakeZigzagTable(int side) {
  if (side <= 0) return {};
  std::vector<int32_t> table(size_t(side) * size_t(side));
  int32_t next = 0;
  // d is row + column. The walk goes over one anti-diagonal at a time, and first and last clip it
  // to the block. It begins (0,0), (0,1), (1,0), (2,0), (1,1), (0,2), which get 0 to 5.
  for (int d = 0; d <= 2 * (side - 1); ++d) {
    const int first = std::max(0, d - (side - 1));  // smallest row on the anti-diagonal
    const int last = std::min(d, side - 1);
    // Odd diagonals run down-left (row rising), even ones up-right.
    for (int k = 0; k <= last - first; ++k) {
      const int row = (d % 2 == 1) ? first + k : last - k;
      table[size_t(row) * side + size_t(d - row)] = next++;
    }
  }
  return table;
}

int VerificationImageSignature::ComputeImageSignature(const ImageBaseCImg<unsigned char>& image,
                                                      const Rect& faceRect,
                                                      std::string* out) const {
  if (out == nullptr) return status::kInvalidInput;
  if (image.GetWidth() == 0 || image.GetHeight() == 0) {
    TAVRI_LOG(kLogError) << "empty image!!";
    return status::kInvalidInput;
  }
  const Rect whole(0, 0, image.GetWidth(), image.GetHeight());
  Rect crop = faceRect;
  if (faceRect.width == 0 || faceRect.height == 0) {
    TAVRI_LOG(kLogWarning) << "detRect width or height is 0!!!";
    crop = whole;
  } else {
    const float inside = float(faceRect.GetIntersection(whole).GetArea64());
    // Exactly half inside is still kept: 400 of 800 pixels gives 0.5, while 380 of 800 gives 0.475
    // and selects the whole image.
    if (inside / float(faceRect.GetArea64()) < 0.5f) crop = whole;
  }

  ImageBaseCImg<unsigned char> cut;
  int rtn = image.GetCrop(&cut, crop);
  if (rtn != 0) return rtn;
  ImageBaseCImg<unsigned char> thumbnail;
  rtn = cut.GetResized(kSide, kSide, &thumbnail, 1);
  if (rtn != 0) return rtn;
  rtn = thumbnail.ConvertToGray();
  if (rtn != 0) return rtn;
  // The loop below reads 6400 bytes from the pixel buffer, so size and channel count must be right
  // first.
  if (thumbnail.GetWidth() != unsigned(kSide) || thumbnail.GetHeight() != unsigned(kSide) ||
      thumbnail.GetChannels() != 1) {
    return status::kObjectMissing;
  }

  std::string signature(kThumbnailBytes, '\0');
  const unsigned char* grey = thumbnail.GetData();
  for (size_t i = 0; i < kThumbnailBytes; ++i) {
    // The table maps source to target, so pixel 80, the start of row 1, goes to position 2.
    // Flipping the top bit subtracts 128: grey 124 becomes 0xFC, which is -4.
    signature[size_t(mZigzag[i])] = char(grey[i] ^ 0x80);  // value - 128 as a signed byte
  }
  // Stores the rectangle really cut, not the one passed in.
  AppendInt32(crop.x, &signature);
  AppendInt32(crop.y, &signature);
  AppendInt32(int32_t(crop.width), &signature);
  AppendInt32(int32_t(crop.height), &signature);
  *out = std::move(signature);
  return status::kOk;
}

}  // namespace module
}  // namespace face
}  // namespace tavri
