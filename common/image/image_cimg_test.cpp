// Tests against CImg itself: the wrapper's configuration and the results
// that follow CImg's own methods.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/image/cimg.h"
#include "common/image/image_base_cimg.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using cimg_library::CImg;
using Image = ImageBaseCImg<unsigned char>;

// True for anything stat can reach, directories included; any stat error, such as a missing
// parent, counts as absent.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A directory of stand-in converters that leave a mark when started, put
// first on PATH for the life of the object.
class FakeConverters {
 public:
  FakeConverters() : mMark(mDir.File("started")) {
    const std::string bin = mDir.File("bin");
    EXPECT_EQ(mkdir(bin.c_str(), 0700), 0);
    for (const char* tool : {"convert", "magick", "gm", "medcon", "dcraw", "ffmpeg", "gzip", "gunzip", "gs",
                             "which"}) {
      const std::string script = bin + "/" + tool;
      {
        // The inner block closes the stream, so the script is fully written before it is made
        // executable.
        std::ofstream out(script);
        // Each script appends its own name to the mark, so the mark exists as soon as one of them
        // has run.
        out << "#!/bin/sh\necho " << tool << " >> '" << mMark << "'\n";
      }
      EXPECT_EQ(chmod(script.c_str(), 0700), 0);
    }
    const char* path = std::getenv("PATH");
    mOldPath = path ? path : "";
    // The fakes come first and shadow real tools of the same name, while the rest of the old PATH
    // stays reachable.
    setenv("PATH", (bin + ":" + mOldPath).c_str(), 1);
  }
  ~FakeConverters() { setenv("PATH", mOldPath.c_str(), 1); }
  bool AnyStarted() const { return FileExists(mMark); }
  const test::TempDir& Dir() const { return mDir; }

 private:
  // Must be declared before mMark, which the constructor builds from it; members are initialised
  // in declaration order.
  test::TempDir mDir;
  std::string mMark;
  std::string mOldPath;
};

TEST(CImgWrapperTest, LibraryCannotStartProcesses) {
  FakeConverters fake;
  // The library's own command runner is compiled out.
  EXPECT_EQ(cimg_library::cimg::system(("convert x " + fake.Dir().File("y")).c_str()), -1);
  // Its generic loader and saver reach external converters for these formats.
  fake.Dir().Write("a.gif", "GIF89a");
  CImg<unsigned char> image(4, 4, 1, 3, 0);
  EXPECT_ANY_THROW(CImg<unsigned char>().load(fake.Dir().File("a.gif").c_str()));
  EXPECT_ANY_THROW(image.save(fake.Dir().File("b.gif").c_str()));
  EXPECT_ANY_THROW(CImg<unsigned char>().load_imagemagick_external(fake.Dir().File("a.gif").c_str()));
  EXPECT_ANY_THROW(CImg<unsigned char>().load_graphicsmagick_external(fake.Dir().File("a.gif").c_str()));
  // Checked last, because a call could start a converter and still throw afterwards.
  EXPECT_FALSE(fake.AnyStarted());
}

TEST(CImgWrapperTest, AssignCopiesALibraryImage) {
  CImg<unsigned char> source(3, 2, 1, 3);
  // Element i holds i + 1, so the 18 values are distinct and none is zero.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i + 1);
  Image image;
  image.Assign(source);
  ASSERT_NE(image.GetCImg(), nullptr);
  EXPECT_NE(image.GetData(), source.data());
  // Changed after Assign: pixel (0, 0, 0) must still read 1 below, which shows that the buffers
  // are separate.
  source[0] = 99;
  // Planar: (2, 1, 2) is element 2 + 1*3 + 2*6 = 17.
  EXPECT_EQ(image.GetPixel(2, 1, 2), 18);
  EXPECT_EQ(image.GetPixel(0, 0, 0), 1);
  EXPECT_EQ(Image().GetCImg(), nullptr);
}

// A smooth picture (no overshoot in cubic interpolation).
Image Smooth(unsigned w, unsigned h) {
  Image image(w, h, 2);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // Stays within 40 to 160, well inside the 8-bit range.
      image.SetPixel(x, y, 0, static_cast<unsigned char>(100 + 60 * std::sin(x * 0.2) * std::cos(y * 0.15)));
      // A linear ramp that must not wrap: its peak is 40 + 3*39 + 2*29 = 215 at 40x30, the larger
      // of the two sizes used here.
      image.SetPixel(x, y, 1, static_cast<unsigned char>(40 + 3 * x + 2 * y));
    }
  }
  return image;
}

TEST(CImgWrapperTest, FreeRotationFollowsTheLibrarysBicubicSampling) {
  const Image image = Smooth(40, 30);
  const double angles[] = {0.3, -1.1, 2.5};
  for (double angle : angles) {
    Image ours;
    ASSERT_EQ(image.GetRotated(&ours, Point2Df{17.5, 12.25}, Rect(), angle), 0);
    // GetRotated takes radians and turns the opposite way to CImg, hence the minus sign: 0.3
    // becomes about -17.19 degrees.
    const float degrees = static_cast<float>(-angle * 180.0 / kPi);
    // Brings the angle into 0 to 360, so -17.19 becomes about 342.81.
    const float d = degrees - 360.0f * std::floor(degrees / 360.0f);
    // The last two arguments are CImg's cubic interpolation (2) and zero outside the source (0).
    const CImg<unsigned char> library = image.GetCImg()->get_rotate(d, 17.5f, 12.25f, 2, 0);
    ASSERT_EQ(ours.GetWidth(), unsigned(library.width()));
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < library.size(); ++i) {
      const int diff = std::abs(int(ours.GetData()[i]) - int(library[i]));
      worst = std::max(worst, diff);
      // Adds one for each differing value; the limit below is five percent of all values.
      differing += diff != 0;
    }
    // Equal but where the library's value overshoots its neighbours (border pixels).
    EXPECT_LE(worst, 16) << angle;
    EXPECT_LT(differing, library.size() / 20) << angle;
  }
}

TEST(CImgWrapperTest, ResizeCodesAreTheLibrarysMethods) {
  const Image image = Smooth(23, 17);
  // Each pair is the wrapper's resize code and CImg's interpolation type: linear (3), cubic (5),
  // grid (4) and Lanczos (6).
  const int pairs[][2] = {{1, 3}, {2, 5}, {3, 4}, {4, 6}};
  for (const auto& pair : pairs) {
    Image ours;
    ASSERT_EQ(image.GetResized(37, 11, &ours, pair[0]), 0);
    // Negative sizes are percentages in CImg, so -100 keeps depth and channels. 23x17 to 37x11
    // enlarges one axis and shrinks the other.
    const CImg<unsigned char> library = image.GetCImg()->get_resize(37, 11, -100, -100, pair[1]);
    ASSERT_EQ(ours.GetWidth(), 37u);
    for (size_t i = 0; i < library.size(); ++i) {
      ASSERT_NEAR(ours.GetData()[i], library[i], 1) << pair[0] << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tavri
