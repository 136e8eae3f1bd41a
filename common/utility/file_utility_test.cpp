/*
 * Exercises the file helpers on a real temporary directory, with round trips first and failures
 * after them. Expected codes are written as numbers, so a changed status constant fails here.
 */
#include "common/utility/file_utility.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

TEST(WholeFiles, RoundTripOfBinaryBytes) {
  test::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
  // Brings the size to 100256 bytes, more than the reader's 65536-byte buffer, so the data has to
  // be joined from several reads.
  bytes += std::string(100000, '\0');
  const std::string path = dir.File("bin");
  ASSERT_EQ(WriteStringToFile(path, bytes), 0);
  std::string back;
  ASSERT_EQ(ReadFileToString(path, &back), 0);
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(IsDirectory(path));

  ASSERT_EQ(WriteStringToFile(path, "short"), 0);  // truncates
  ASSERT_EQ(ReadFileToString(path, &back), 0);
  EXPECT_EQ(back, "short");
}

TEST(WholeFiles, FailuresLeaveContentUntouched) {
  test::TempDir dir;
  // Must exist before the failing reads, whose log lines are looked up below.
  test::LogCapture capture;
  std::string content = "keep";
  EXPECT_EQ(ReadFileToString(dir.File("missing"), &content), -10012);
  EXPECT_EQ(ReadFileToString(dir.Path(), &content), -10012);  // a directory
  EXPECT_EQ(content, "keep");
  EXPECT_TRUE(capture.Contains("file path does not exist: " + dir.File("missing")));
  EXPECT_EQ(WriteStringToFile(dir.File("no/such/dir"), "x"), -10012);
  EXPECT_EQ(WriteStringToFile(dir.Path(), "x"), -10012);
  EXPECT_FALSE(FileExists(dir.File("missing")));
}

TEST(WholeFiles, WriteToAFullDeviceFails) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // This device opens normally but refuses the data, so the error has to come from fwrite or
  // fclose.
  EXPECT_EQ(WriteStringToFile("/dev/full", std::string(1 << 16, 'x')), -10012);
}

TEST(CreateDirectories, CreatesEveryLevelOnce) {
  test::TempDir dir;
  // The trailing slash is deliberate: it must not lead to an extra, empty level.
  const std::string path = dir.Path() + "/a/b/";
  ASSERT_EQ(CreateDirectories(path, false), 0);
  EXPECT_TRUE(IsDirectory(dir.Path() + "/a"));
  EXPECT_TRUE(IsDirectory(dir.Path() + "/a/b"));
  struct stat info {};
  ASSERT_EQ(stat((dir.Path() + "/a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Both levels exist now, so mkdir reports EEXIST and the directory check turns that into
  // success.
  EXPECT_EQ(CreateDirectories(path, false), 0);
  EXPECT_EQ(CreateDirectories(dir.Path() + "/a/b", false), 0);
}

TEST(CreateDirectories, RefusesFilesInTheWayAndEmptyPaths) {
  test::TempDir dir;
  ASSERT_EQ(WriteStringToFile(dir.File("f"), "x"), 0);
  EXPECT_EQ(CreateDirectories(dir.File("f"), false), -10016);
  // Here the file is an inner level, so the loop stops at "f" before "sub" is tried; the line
  // above fails at the last level.
  EXPECT_EQ(CreateDirectories(dir.File("f") + "/sub", false), -10016);
  EXPECT_EQ(CreateDirectories("", false), -10016);
}

}  // namespace
}  // namespace tavri
