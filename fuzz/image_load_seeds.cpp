// Small pictures cut from the test photo, written by the library itself in
// every file form and channel count it reads.
#include <fstream>
#include <sstream>

#include "common/image/image_base_cimg.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace fuzz {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<Seed> Seeds() {
  ImageBaseCImg<unsigned char> photo;
  if (photo.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png") != 0) return {};
  photo.Resize(24, 20, 1);
  test::TempDir dir;
  std::vector<Seed> seeds;
  const char kFormats[] = {'\0', '\1', '\2'};
  const char* const kExtensions[] = {".bmp", ".jpg", ".png"};
  for (unsigned channels : {1u, 3u, 4u}) {
    ImageBaseCImg<unsigned char> picture;
    picture.Create(photo.GetWidth(), photo.GetHeight(), channels);
    for (unsigned ch = 0; ch < channels; ++ch) {
      for (unsigned y = 0; y < photo.GetHeight(); ++y) {
        for (unsigned x = 0; x < photo.GetWidth(); ++x) {
          picture.SetPixel(x, y, ch, photo.GetPixel(x, y, ch % photo.GetChannels()));
        }
      }
    }
    for (int f = 0; f < 3; ++f) {
      if (channels == 4 && f != 2) continue;  // only PNG holds an alpha plane
      const std::string path = dir.File("seed" + std::string(kExtensions[f]));
      if (picture.Save(path, 90) != 0) continue;
      seeds.push_back({"c" + std::to_string(channels) + kExtensions[f],
                       std::string(1, kFormats[f]) + FileBytes(path)});
    }
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
