// <name>_seeds <directory>: writes the seeds of one harness into directory.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  // The error_code overload reports failure without throwing, and a directory that already exists
  // is no error.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  for (const tavri::fuzz::Seed& seed : tavri::fuzz::Seeds()) {
    // Binary mode keeps newline bytes in a seed untranslated. A file of the same name is
    // overwritten, so seed names must be distinct within one harness.
    std::ofstream out(dir / seed.name, std::ios::binary);
    out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
    if (!out.good()) {
      std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
      return 1;
    }
  }
  return 0;
}
