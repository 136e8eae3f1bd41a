// What the model-conversion tools share: failures reported as "where:
// reason" with the status code, the system's reason for a failed file
// operation, and writing an output file.
#pragma once

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "common/utility/file_utility.h"
#include "common/utility/status.h"

namespace tavri {
namespace tools {

// Records "where: reason" in *error (when given) and returns code.
inline int Fail(std::string* error, int code, const std::string& where, const std::string& reason) {
  if (error != nullptr) *error = where + ": " + reason;
  return code;
}

// The system's reason for the last failed file operation, in parentheses.
inline std::string SystemReason(int savedErrno) {
  return savedErrno != 0 ? std::string(" (") + std::strerror(savedErrno) + ")" : std::string();
}

template <typename... Parts>
std::string Words(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// Writes content to path; the code of a failure with the file and the reason.
inline int WriteFile(const std::string& path, const std::string& content, std::string* error) {
  errno = 0;
  const int code = WriteStringToFile(path, content);
  if (code != 0) return Fail(error, code, path, "cannot write the file" + SystemReason(errno));
  return status::kOk;
}

}  // namespace tools
}  // namespace tavri
