// The NV21 frame a camera delivers for a picture: the inverse of the camera
// frame conversion with the whole frame as its target. The frame is turned
// and mirrored back so that converting it with preRotationDegree and
// shouldFlip shows the picture upright again; colours go through the inverse
// of YuvToRgb with the chroma averaged over each 2 x 2 block.
#pragma once

#include <vector>

#include "common/image/image_base_cimg.h"

namespace tavri {
namespace test {

struct EncodedNv21 {
  int width = 0;   // camera frame size: the picture's, swapped for quarter turns
  int height = 0;
  std::vector<unsigned char> bytes;  // width * height * 3 / 2
};

// picture: 3 channels, even width and height. -10031 for another picture or
// a rotation other than 0, 90, 180 or 270.
int EncodeNv21(const ImageBaseCImg<unsigned char>& picture, int preRotationDegree, bool shouldFlip,
               EncodedNv21* out);

}  // namespace test
}  // namespace tavri
