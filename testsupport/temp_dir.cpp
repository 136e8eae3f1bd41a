/*
 * Creates a uniquely named directory for a test and deletes it with the object.
 */
#include "testsupport/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tavri {
namespace test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the string must be writable and mPath is set
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavri-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  mPath = pattern;
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is not thrown from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

std::string TempDir::File(const std::string& name) const { return mPath + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
  return path;
}

}  // namespace test
}  // namespace tavri
