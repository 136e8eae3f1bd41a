/*
 * Pins the dump helpers by tables of names and paths and by writing real files in a temporary
 * directory. Written files are read back through ReadFileToString, so the byte checks rely on that
 * reader too.
 */
#include "common/utility/dump_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/utility/file_utility.h"
#include "common/utility/time_utility.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

TEST(DumpFile, FrameNamesTruncateTowardZero) {
  // The expected names call TimeToString themselves, so the table tests the split into seconds and
  // remainder, not the time format.
  const struct {
    int frame;
    int64_t ms;
    std::string expected;
  } cases[] = {
      {12, 5123, "12_" + TimeToString(5, 8) + "_123"},
      {12, 5007, "12_" + TimeToString(5, 8) + "_7"},
      {0, 0, "0_" + TimeToString(0, 8) + "_0"},
      {3, -1500, "3_" + TimeToString(-1, 8) + "_-500"},
      {-2, -999, "-2_" + TimeToString(0, 8) + "_-999"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameDumpName(c.frame, c.ms), c.expected) << c.ms;
}

TEST(DumpFile, PathArgumentChecks) {
  // Dots count only as a complete component: "..." and "a..b" pass, and an empty component, as in
  // "a//b", does too.
  for (const char* dir : {"", "a", "a/b", "./a", "a..b", "...", "/abs/path", "a/./b", "a//b"}) {
    EXPECT_TRUE(IsSafeDumpDirectory(dir)) << dir;
  }
  for (const char* dir : {"..", "../a", "a/..", "a/../b", "/..", "a/b/.."}) {
    EXPECT_FALSE(IsSafeDumpDirectory(dir)) << dir;
  }
  for (const char* name : {"", "a", "a.b", "...", "..a"}) EXPECT_TRUE(IsSafeDumpName(name)) << name;
  for (const char* name : {".", "..", "a/b", "/", "a/"}) EXPECT_FALSE(IsSafeDumpName(name)) << name;
}

TEST(DumpFile, OwnerOnlyFilesKeepTheirBytesAndMode) {
  test::TempDir dir;
  const std::string path = dir.File("frame.rgb");
  std::string bytes(70000, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values, zero included, before it repeats.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  ASSERT_EQ(WriteOwnerOnlyFile(path, bytes), 0);
  std::string back;
  ASSERT_EQ(ReadFileToString(path, &back), 0);
  EXPECT_EQ(back, bytes);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // An existing, wider file is truncated and narrowed.
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  // open ignores its mode argument for an existing file, so this 0600 can come only from fchmod.
  ASSERT_EQ(WriteOwnerOnlyFile(path, "abc"), 0);
  ASSERT_EQ(ReadFileToString(path, &back), 0);
  EXPECT_EQ(back, "abc");
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(WriteOwnerOnlyFile(dir.File("no/such/dir"), "x"), -10012);
  EXPECT_EQ(WriteOwnerOnlyFile(dir.Path(), "x"), -10012);
}

}  // namespace
}  // namespace tavri
