/*
 * Reads one 16-byte string through the integer and float readers to its end, then checks near the
 * end that failed reads keep the position.
 */
#include "common/utility/byte_reader.h"

#include <gtest/gtest.h>

namespace tavri {
namespace {

TEST(ByteReader, LittleEndianValuesAndNoReadPastTheEnd) {
  // The explicit length is needed because the string contains zero bytes, which would otherwise
  // cut it short.
  const std::string bytes("\x01\xfe\x34\x12\x78\x56\x34\x12\xff\xff\xff\xff\x00\x00\xc0\x3f", 16);
  ByteReader in(bytes);
  uint32_t u = 0;
  int32_t i = 0;
  float f = 0;
  ASSERT_TRUE(in.ReadUInt8(&u));
  EXPECT_EQ(u, 1u);
  ASSERT_TRUE(in.ReadInt8(&i));
  EXPECT_EQ(i, -2);
  ASSERT_TRUE(in.ReadUInt16(&u));
  EXPECT_EQ(u, 0x1234u);
  ASSERT_TRUE(in.ReadUInt32(&u));
  EXPECT_EQ(u, 0x12345678u);
  ASSERT_TRUE(in.ReadInt32(&i));
  EXPECT_EQ(i, -1);
  ASSERT_TRUE(in.ReadFloat32(&f));
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_FALSE(in.ReadUInt8(&u));

  // Three bytes remain from offset 13, so reads of 4 and 8 fail while 3 succeed.
  ByteReader tail(bytes, 13);
  double d = 0;
  const unsigned char* p = nullptr;
  EXPECT_FALSE(tail.ReadUInt32(&u));
  EXPECT_FALSE(tail.ReadFloat64(&d));
  EXPECT_FALSE(tail.ReadBytes(4, &p));
  EXPECT_EQ(tail.Offset(), 13u);  // failed reads move nothing
  EXPECT_TRUE(tail.ReadBytes(3, &p));
  EXPECT_EQ(p[2], 0x3f);
  // Seeking past the end stops at the size, 16.
  tail.Seek(100);
  EXPECT_EQ(tail.Offset(), 16u);
}

}  // namespace
}  // namespace tavri
