// One diagnostic line for the Android log, built where it is written and
// written when it goes out of scope:
//   TAVRI_LOG(tavri::kLogError) << "read failed: " << path;
#pragma once

#include <sstream>
#include <string>

namespace tavri {

constexpr int kLogFatal = -3;    // writes, then stops the process
constexpr int kLogError = -2;
constexpr int kLogWarning = -1;
constexpr int kLogInfo = 0;      // severities 0 and above are never written
constexpr int kLogDebug = 1;
constexpr int kLogVerbose = 2;

class LogMessage {
 public:
  LogMessage(const char* file, int line, const char* tag, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& Stream() { return mStream; }

  // The Android log priority (2 verbose .. 7 fatal) of a severity.
  static int PriorityOf(int severity);

 private:
  std::string mFile;
  std::string mBaseName;
  int mLine;
  std::string mTag;
  std::ostringstream mStream;
  int mSeverity;
};

}  // namespace tavri

#define TAVRI_LOG(severity) ::tavri::LogMessage(__FILE__, __LINE__, "native", (severity)).Stream()
