// Collects every Android log entry written while it lives (on any thread).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/platform/android_log.h"

namespace tavri {
namespace test {

struct LogEntry {
  int priority;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  // Whether some entry's text contains part.
  bool Contains(const std::string& part) const;
  void Clear();

 private:
  mutable std::mutex mMutex;
  std::vector<LogEntry> mEntries;
  platform::AndroidLogHook mPrevious;
};

}  // namespace test
}  // namespace tavri
