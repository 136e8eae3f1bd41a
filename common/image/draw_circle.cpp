// DrawCircle lives apart from the other utilities: it is the one that needs
// the image library itself.
#include <vector>

#include "common/image/cimg.h"
#include "common/image/image_base_cimg.h"
#include "common/image/image_utility.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {

int DrawCircle(ImageBaseCImg<unsigned char>* image, const Point2Df& center, CImgColor color,
               int radius) {
  if (image == nullptr) return status::kInvalidValue;
  // The image is not const, only the accessor is: drawing on it is sound.
  auto* pixels = const_cast<cimg_library::CImg<unsigned char>*>(image->GetCImg());
  if (pixels == nullptr || pixels->is_empty()) return status::kOk;
  // One colour value per channel: r, g, b, and 0 for any further channel.
  std::vector<unsigned char> values(pixels->spectrum() > 3 ? size_t(pixels->spectrum()) : 3, 0);
  values[0] = color.r;
  values[1] = color.g;
  values[2] = color.b;
  try {
    pixels->draw_circle(TruncateToInt(center.x), TruncateToInt(center.y), radius > 0 ? radius : 1,
                        values.data(), 1.0f);
  } catch (...) {
    return status::kInvalidValue;
  }
  return status::kOk;
}

}  // namespace tavri
