/*
 * Checks the exact text written to standard error, null arguments included, and that an installed
 * hook takes entries away from it only while in place.
 */
#include "common/platform/android_log.h"

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"

namespace tavri {
namespace {

TEST(AndroidLogHost, WritesPriorityTagAndTextToStandardError) {
  testing::internal::CaptureStderr();
  __android_log_write(ANDROID_LOG_ERROR, "native", "f.cpp:1 x\n");
  __android_log_write(ANDROID_LOG_WARN, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "E/native: f.cpp:1 x\nW/: ");
}

TEST(AndroidLogHost, HookReceivesEntriesUntilRemoved) {
  // Starts before the hook is installed, so an entry leaking past the hook would show up in the
  // final comparison.
  testing::internal::CaptureStderr();
  {
    test::LogCapture capture;
    __android_log_write(ANDROID_LOG_FATAL, "native", "inside\n");
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_FATAL);
    EXPECT_EQ(entries[0].tag, "native");
    EXPECT_EQ(entries[0].text, "inside\n");
  }
  __android_log_write(ANDROID_LOG_INFO, "native", "after\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "I/native: after\n");
}

}  // namespace
}  // namespace tavri
