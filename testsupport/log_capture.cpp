/*
 * Collects log entries for a test by installing a hook on construction and putting the previous
 * one back on destruction. Every access to the entries takes the mutex, so logging from other
 * threads can go on while a test reads them.
 */
#include "testsupport/log_capture.h"

namespace tavri {
namespace test {

LogCapture::LogCapture() {
  // The hook holds this object's address, so the object must stay in place while installed. Nested
  // captures must end in reverse order, since each restores the hook it found.
  mPrevious = platform::SetAndroidLogHook(
      [this](int prio, const std::string& tag, const std::string& text) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({prio, tag, text});
      });
}

LogCapture::~LogCapture() { platform::SetAndroidLogHook(mPrevious); }

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEntries;
}

bool LogCapture::Contains(const std::string& part) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const LogEntry& e : mEntries)
    if (e.text.find(part) != std::string::npos) return true;
  return false;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mEntries.clear();
}

}  // namespace test
}  // namespace tavri
