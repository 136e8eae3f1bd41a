// A crop of a nearest-neighbour scaled image, sampled from the source
// directly: the same pixels as GetScaled (interpolation 0) followed by
// GetCrop, without scaling the whole image.
#pragma once

#include "common/utility/geometry.h"

namespace tavri {

template <typename T>
class ImageBase;

// out := the crop at rect (pixels outside the scaled image 0) of the image
// scaled by factor. The scaled size is round(width * factor) x
// round(height * factor); scaled pixel (X, Y) is source pixel
// (floor(X * width / scaledWidth), floor(Y * height / scaledHeight)).
// An empty image, scaled size or rect gives an empty out. -10000 for a null
// or aliased out.
int GetScaledCrop(const ImageBase<unsigned char>& image, double factor, const Rect& rect,
                  ImageBase<unsigned char>* out);

}  // namespace tavri
