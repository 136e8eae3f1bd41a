// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes out of scope.
#pragma once

#include <string>

namespace tavri {
namespace test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return mPath; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes content to File(name) and returns that path; fails the test on error.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string mPath;
};

}  // namespace test
}  // namespace tavri
