// ImageBaseCImg::Load of BMP, JPEG and PNG files. Input: one byte choosing
// the file name's extension, then the file. An accepted picture has a sane
// size, and small ones come back pixel for pixel through a PNG file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/image/image_base_cimg.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"in.bmp", "in.jpg", "in.png", "in.jpeg"};
  const std::string path = tavri::fuzz::WriteScratchFile(
      kNames[data[0] % 4], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  tavri::ImageBaseCImg<unsigned char> image;
  if (image.Load(path) != 0) return 0;
  const unsigned w = image.GetWidth(), h = image.GetHeight(), c = image.GetChannels();
  TAVRI_FUZZ_CHECK(w >= 1 && h >= 1 && c >= 1 && c <= 4 && image.GetData() != nullptr);
  if (uint64_t(w) * h > 256 * 256) return 0;

  const std::string copy = tavri::fuzz::ScratchDir() + "/copy.png";
  TAVRI_FUZZ_CHECK(image.Save(copy, 100) == 0);
  tavri::ImageBaseCImg<unsigned char> back;
  TAVRI_FUZZ_CHECK(back.Load(copy) == 0);
  TAVRI_FUZZ_CHECK(back.GetWidth() == w && back.GetHeight() == h && back.GetChannels() == c);
  TAVRI_FUZZ_CHECK(std::memcmp(back.GetData(), image.GetData(), size_t(w) * h * c) == 0);
  return 0;
}
