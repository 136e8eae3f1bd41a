// The Android log interface. On Android this is the system's liblog; on other
// systems a small host layer writes to standard error and can be captured.
#pragma once

#if defined(__ANDROID__)
#include <android/log.h>
#else

#include <functional>
#include <string>

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

extern "C" int __android_log_write(int prio, const char* tag, const char* text);

namespace tavri {
namespace platform {

// Receives every entry instead of standard error while installed.
using AndroidLogHook = std::function<void(int prio, const std::string& tag, const std::string& text)>;

// Installs hook (an empty function restores writing to standard error) and
// returns the previous one. Safe to call from any thread.
AndroidLogHook SetAndroidLogHook(AndroidLogHook hook);

}  // namespace platform
}  // namespace tavri

#endif
