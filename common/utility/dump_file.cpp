/*
 * Names dump files, checks path arguments and writes the bytes. The functions share no state and
 * none calls another, so a caller has to run the checks before it hands a path to the writer.
 */
#include "common/utility/dump_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {

std::string FrameDumpName(int frameIndex, int64_t timestampMs) {
  return std::to_string(frameIndex) + "_" + TimeToString(time_t(timestampMs / 1000), 8) + "_" +
         std::to_string(timestampMs % 1000);
}

bool IsSafeDumpDirectory(const std::string& dir) {
  size_t start = 0;
  while (true) {
    const size_t end = dir.find('/', start);
    // Compares one whole component, so "a..b" passes while "a/.." fails at its last one.
    if (dir.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool IsSafeDumpName(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

int WriteOwnerOnlyFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return status::kFileOpenFailed;
  // The mode given to open applies to new files only; an existing file is narrowed here, before
  // its first byte is written.
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // A delayed write error can first show up in close.
  if (close(fd) != 0) ok = false;
  return ok ? status::kOk : status::kFileOpenFailed;
}

}  // namespace tavri
