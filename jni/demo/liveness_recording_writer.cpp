// liveness_recording_writer <picture.png> <output dir> [blank frames] [picture frames]
//                           [<crop x> <crop y> <crop size>]
// Writes a recording of camera frames in the layout the liveness driver
// reads: NV21 files of a 640 x 480 camera turned by 90 degrees (the picture
// centred, upright, on a grey 480 x 640 scene; with a crop, the square of the
// picture at (x, y) with the given side, scaled to the scene's width; blank
// frames show the grey scene only), 33 ms apart, converted at full size, and
// "manifest.txt":
//   conf <imgWidth> <imgHeight> <targetWidth> <targetHeight> <horizontalPercent>
//        <verticalOffset> <preRotationDegree> <horizontalMargin> <shouldFlip 0|1>
//   frame <file name> <timestamp in ms>      (one line per frame, in order)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "testsupport/nv21_encoder.h"

namespace {

constexpr int kSceneWidth = 480;
constexpr int kSceneHeight = 640;
constexpr int kRotation = 90;

bool WriteFrame(const tavri::ImageBaseCImg<unsigned char>& scene, const std::string& path) {
  tavri::test::EncodedNv21 camera;
  if (tavri::test::EncodeNv21(scene, kRotation, false, &camera) != 0) return false;
  return tavri::WriteStringToFile(path, std::string(camera.bytes.begin(), camera.bytes.end())) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 8 || argc == 6 || argc == 7) {
    std::fprintf(stderr,
                 "usage: %s <picture.png> <output dir> [blank frames] [picture frames] "
                 "[<crop x> <crop y> <crop size>]\n",
                 argv[0]);
    return 2;
  }
  const std::string dir = argv[2];
  const int blanks = argc > 3 ? std::atoi(argv[3]) : 3;
  const int pictures = argc > 4 ? std::atoi(argv[4]) : 30;
  tavri::ImageBaseCImg<unsigned char> picture;
  if (picture.Load(argv[1]) != 0 || picture.GetChannels() != 3) {
    std::fprintf(stderr, "cannot read an RGB picture from %s\n", argv[1]);
    return 1;
  }
  if (argc == 8) {
    tavri::ImageBaseCImg<unsigned char> square, scaled;
    const int size = std::atoi(argv[7]);
    if (size <= 0 || picture.GetCrop(&square, std::atoi(argv[5]), std::atoi(argv[6]), unsigned(size), unsigned(size)) != 0 ||
        square.GetResized(kSceneWidth, kSceneWidth, &scaled, 1) != 0) {
      std::fprintf(stderr, "cannot crop %s at %s %s %s\n", argv[1], argv[5], argv[6], argv[7]);
      return 1;
    }
    picture = scaled;
  }
  if (tavri::CreateDirectories(dir, false) != 0) {
    std::fprintf(stderr, "cannot create %s\n", dir.c_str());
    return 1;
  }
  tavri::ImageBaseCImg<unsigned char> blank(kSceneWidth, kSceneHeight, 3);
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned y = 0; y < kSceneHeight; ++y)
      for (unsigned x = 0; x < kSceneWidth; ++x) blank.SetPixel(x, y, c, 128);
  tavri::ImageBaseCImg<unsigned char> scene = blank;
  scene.Paste(picture, (kSceneWidth - int(picture.GetWidth())) / 2,
              (kSceneHeight - int(picture.GetHeight())) / 2, picture.GetWidth(), picture.GetHeight());

  std::ofstream manifest(dir + "/manifest.txt");
  manifest << "conf 640 480 " << kSceneWidth << " " << kSceneHeight << " 1 0 " << kRotation << " 0 0\n";
  for (int i = 0; i < blanks + pictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "%04d.nv21", i);
    if (!WriteFrame(i < blanks ? blank : scene, dir + "/" + name)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
      return 1;
    }
    manifest << "frame " << name << " " << i * 33 << "\n";
  }
  manifest.close();
  if (!manifest) {
    std::fprintf(stderr, "cannot write %s/manifest.txt\n", dir.c_str());
    return 1;
  }
  std::printf("%d frames in %s\n", blanks + pictures, dir.c_str());
  return 0;
}
