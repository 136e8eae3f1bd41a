/*
 * Collects one line of text in a stream while the object lives and hands it to the Android log
 * from the destructor.
 */
#include "common/utility/log_message.h"

#include <cstdlib>

#include "common/platform/android_log.h"

namespace tavri {

LogMessage::LogMessage(const char* file, int line, const char* tag, int severity)
    : mFile(file ? file : ""), mLine(line), mTag(tag ? tag : ""), mSeverity(severity) {
  const std::string::size_type slash = mFile.rfind('/');
  mBaseName = slash == std::string::npos ? mFile : mFile.substr(slash + 1);
  mStream << mBaseName << ":" << mLine << " ";
}

// Clamping to -3..2 keeps the priority within 7..2: severity -2 gives 4 + 2 = 6, and -9 gives 7.
int LogMessage::PriorityOf(int severity) {
  if (severity < kLogFatal) severity = kLogFatal;
  if (severity > kLogVerbose) severity = kLogVerbose;
  return ANDROID_LOG_INFO - severity;
}

LogMessage::~LogMessage() {
  if (mSeverity >= 0) return;
  mStream << "\n";
  const std::string text = mStream.str();
  __android_log_write(PriorityOf(mSeverity), mTag.c_str(), text.c_str());
  // Compares the unclamped severity, so -7 is logged at priority 7 but does not abort.
  if (mSeverity == kLogFatal) {
    __android_log_write(ANDROID_LOG_FATAL, mTag.c_str(), "terminating.\n");
    std::abort();
  }
}

}  // namespace tavri
