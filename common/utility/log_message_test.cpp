/*
 * Checks the text, tag and priority of log lines by reading them back through a capture object.
 * The capture is created before the message, and its entries are read only after the message is
 * destroyed, since the destructor does the writing. The fatal case runs as a death test because it
 * ends its process.
 */
#include "common/utility/log_message.h"

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"

namespace tavri {
namespace {

TEST(LogMessage, WritesBaseNameLineBlankMessageAndLineEnd) {
  test::LogCapture capture;
  { LogMessage("a/b/c", 12, "native", kLogError).Stream() << "x"; }
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 6);
  EXPECT_EQ(entries[0].tag, "native");
  EXPECT_EQ(entries[0].text, "c:12 x\n");
}

// Without a slash the whole name is kept, and the blank after the line number stays even when
// nothing is streamed.
TEST(LogMessage, PathWithoutSlashAndEmptyMessage) {
  test::LogCapture capture;
  { LogMessage("json_config_helper.cpp", 76, "native", kLogWarning); }
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 5);
  EXPECT_EQ(entries[0].text, "json_config_helper.cpp:76 \n");
}

TEST(LogMessage, StreamsNumbersAfterThePrefix) {
  test::LogCapture capture;
  // expectedStart finds this line as __LINE__ - 3, so adding or removing a line between the two
  // breaks the test.
  TAVRI_LOG(kLogError) << "code " << -10302 << " at " << 1.5;
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string expectedStart = "log_message_test.cpp:" + std::to_string(__LINE__ - 3) + " ";
  EXPECT_EQ(entries[0].text, expectedStart + "code -10302 at 1.5\n");
}

TEST(LogMessage, PriorityTableClampsTheSeverity) {
  const struct {
    int severity;
    int priority;
  } cases[] = {{-9, 7}, {-3, 7}, {-2, 6}, {-1, 5}, {0, 4}, {1, 3}, {2, 2}, {5, 2}};
  for (const auto& c : cases) EXPECT_EQ(LogMessage::PriorityOf(c.severity), c.priority) << c.severity;
}

TEST(LogMessage, NonNegativeSeveritiesAreNotWritten) {
  test::LogCapture capture;
  for (int severity : {0, 1, 2, 7}) LogMessage("f", 1, "native", severity).Stream() << "hidden";
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(LogMessage, SeverityBelowFatalIsWrittenAtFatalAndGoesOn) {
  test::LogCapture capture;
  { LogMessage("f", 3, "native", -7).Stream() << "low"; }
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 7);
  EXPECT_EQ(entries[0].text, "f:3 low\n");
}

TEST(LogMessageDeathTest, FatalWritesTerminatingAndAborts) {
  // Threadsafe style runs the test binary again for the child process instead of continuing from a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ LogMessage("dir/f.cpp", 9, "native", kLogFatal).Stream() << "boom"; },
               "F/native: f.cpp:9 boom\nF/native: terminating.");
}

}  // namespace
}  // namespace tavri
