// Whole-file reading and writing, existence checks and directory creation.
#pragma once

#include <string>

namespace tavri {

// The file can be opened for reading.
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Every byte of the regular file path. -10012 (content untouched) when it
// cannot be opened, is not a regular file or a read fails.
int ReadFileToString(const std::string& path, std::string* content);

// Writes every byte of content, truncating the file; -10012 when the file
// cannot be opened or not every byte reaches it.
int WriteStringToFile(const std::string& path, const std::string& content);

// Creates every missing directory of path (mode 0770 with groupAccess, else
// 0700). -10016 when a level cannot be created or exists but is not a directory.
int CreateDirectories(const std::string& path, bool groupAccess);

}  // namespace tavri
