/*
 * Reads and writes whole files through stdio and creates directory paths level by level. Failures
 * come back as status codes, and the reader also logs them. MakeDirectory does one level for
 * CreateDirectories and relies on IsDirectory to tell an existing directory from a file in the
 * way.
 */
#include "common/utility/file_utility.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// 0 when path is (now) a directory, else -10016.
int MakeDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return status::kOk;
  // EEXIST is also reported for a plain file, hence the second test. It accepts a directory that
  // another process has just made.
  if (errno == EEXIST && IsDirectory(path)) return status::kOk;
  return status::kCreateDirectoryFailed;
}

}  // namespace

bool FileExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int ReadFileToString(const std::string& path, std::string* content) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  struct stat info {};
  // Opening a directory for reading can succeed, so the type is checked, on the open stream rather
  // than on the path.
  if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    TAVRI_LOG(kLogError) << "file path does not exist: " << path;
    return status::kFileOpenFailed;
  }
  std::string data;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) data.append(buffer, got);
  if (std::ferror(file.get())) {
    TAVRI_LOG(kLogError) << "file read failed: " << path;
    return status::kFileOpenFailed;
  }
  // The caller's string changes only here, after the last read has succeeded.
  content->swap(data);
  return status::kOk;
}

int WriteStringToFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return status::kFileOpenFailed;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose flushes buffered bytes, so a full disk may show only now. It runs after a short write
  // as well, to release the stream.
  const bool closed = std::fclose(file) == 0;
  return written && closed ? status::kOk : status::kFileOpenFailed;
}

int CreateDirectories(const std::string& path, bool groupAccess) {
  std::string trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return status::kCreateDirectoryFailed;
  const mode_t mode = groupAccess ? 0770 : 0700;
  // Starting at 1 skips a leading slash: "/a/b" creates "/a" here and "/a/b" after the loop.
  for (std::string::size_type slash = trimmed.find('/', 1); slash != std::string::npos;
       slash = trimmed.find('/', slash + 1)) {
    const int code = MakeDirectory(trimmed.substr(0, slash), mode);
    if (code != 0) return code;
  }
  return MakeDirectory(trimmed, mode);
}

}  // namespace tavri
