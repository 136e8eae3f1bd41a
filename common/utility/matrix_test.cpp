#include "common/utility/matrix.h"

#include <gtest/gtest.h>

namespace tavri {
namespace {

TEST(Matrix, ZeroSizesGiveTheirCodes) {
  DoubleMatrix m;
  EXPECT_EQ(m.Create(0, 5), 200);
  EXPECT_EQ(m.Create(5, 0), 201);
  EXPECT_EQ(m.Create(0, 0), 200);
}

}  // namespace
}  // namespace tavri
