#include "common/utility/geometry.h"

#include <gtest/gtest.h>

namespace tavri {
namespace {

TEST(Rect, IntersectionOfTouchingRectanglesIsEmpty) {
  EXPECT_EQ(Rect(0, 0, 10, 10).GetIntersection(Rect(10, 0, 5, 5)), Rect());
  EXPECT_EQ(Rect(0, 0, 10, 10).GetIntersection(Rect(9, 9, 5, 5)), Rect(9, 9, 1, 1));
}

}  // namespace
}  // namespace tavri
