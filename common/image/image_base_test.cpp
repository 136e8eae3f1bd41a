#include "common/image/image_base_cimg.h"

#include <gtest/gtest.h>

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;

TEST(ImageBaseCImgTest, CreateGivesZeroFilledPlanarImage) {
  Image image(3, 2, 3);
  ASSERT_EQ(image.GetWidth(), 3u);
  ASSERT_EQ(image.GetHeight(), 2u);
  ASSERT_EQ(image.GetChannels(), 3u);
  EXPECT_EQ(image.GetDepth(), 1u);
  for (unsigned i = 0; i < 18; ++i) EXPECT_EQ(image.GetData()[i], 0);
}

}  // namespace
}  // namespace tavri
