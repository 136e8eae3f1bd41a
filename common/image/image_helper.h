// Camera frames to working images and back: NV21 preview frames become a
// planar RGB image and a grey image (cropped, scaled by nearest-neighbour
// sampling, turned by a multiple of 90 degrees, optionally mirrored, framed
// by white margins), and RGB images become the 4-byte pixels Java reads as
// ARGB integers.
#pragma once

namespace tavri {
template <typename T>
class ImageBase;
}  // namespace tavri

// How to cut the working picture out of a camera frame. Shared with Java by
// both JNI families; built with all fields zero or with the nine values in
// field order.
struct ImageForVerifyConf {
  int imgWidth = 0;             // camera frame width W
  int imgHeight = 0;            // camera frame height H
  int targetWidth = 0;          // converted picture width, margins excluded
  int targetHeight = 0;         // converted picture height
  float horizontalPercent = 0;  // share of the (turned) horizontal extent kept; > 1 counts as 1
  float verticalOffset = 0;     // share of the (turned) vertical extent skipped at the top
  int preRotationDegree = 0;    // 0, 90, 180 or 270
  int horizontalMargin = 0;     // white columns added on each side
  bool shouldFlip = false;      // mirror left-right
};

namespace tavri {

// Whether a camera frame of frameWidth x frameHeight and a picture of
// (targetWidth + 2*horizontalMargin) x targetHeight cut from it with these
// shares stay within what the library converts and maps back: 0, or -10031
// for a size that is not positive, a negative margin, a side beyond
// limits::kMaxPictureSide or more pixels than limits::kMaxPicturePixels (frame
// or picture), a horizontal percent that is not finite or not above 0, or a
// vertical offset that is not finite or outside [-1, 1]. A percent above 1
// counts as 1 and a crop that reaches past the frame is sampled at its edge,
// so both are accepted.
int CheckFrameGeometry(int frameWidth, int frameHeight, int targetWidth, int targetHeight,
                       int horizontalMargin, float horizontalPercent, float verticalOffset);

// The whole check of a frame configuration before anything is allocated for
// it: -10001 for a preRotationDegree other than 0, 90, 180 or 270, -10031 for
// an odd frame size, else CheckFrameGeometry.
int CheckFrameConfiguration(const ImageForVerifyConf& conf);

// NV21 (W*H luma bytes, then H/2 rows of interleaved V, U pairs) to an RGB
// image and a grey image of (targetWidth + 2*horizontalMargin) x targetHeight;
// the margin columns are 255 in all four planes. The nine configuration values
// in field order.
//   -10001  preRotationDegree is not 0, 90, 180 or 270
//   -10031  a configuration CheckFrameConfiguration refuses, or rgb == gray
//   -101    nv21 null, length negative or shorter than W*H*3/2 (logged)
//   -10008  an output pointer is null, or memory runs out
// The outputs are untouched by every refusal but running out of memory.
// Sampled positions are clamped into the frame, so no configuration reads
// outside it.
int PrepareImageFromAndroidCameraToRGB(const unsigned char* nv21, int length,
                                       ImageBase<unsigned char>* rgb,
                                       ImageBase<unsigned char>* gray, int imgWidth,
                                       int imgHeight, int targetWidth, int targetHeight,
                                       float horizontalPercent, float verticalOffset,
                                       int preRotationDegree, int horizontalMargin,
                                       bool shouldFlip);

// Integer YUV to RGB, each result clamped to 0..255:
//   r = y + ((11*v') >> 3), g = y - ((173*u') >> 9) - ((11*v') >> 4),
//   b = y + ((887*u') >> 9), with u' = u - 128, v' = v - 128 and >> rounding
//   toward minus infinity. -10031 for a null output.
int YuvToRgb(int y, int u, int v, int* r, int* g, int* b);

// Three planes whose rows are width + 2*margin bytes (margin bytes skipped at
// the start of each row) to width*height pixels of B, G, R, 255, row by row.
// -10031 for a null pointer, a non-positive size or a negative margin.
int ConvertPlanarRGBToBGRA(const unsigned char* planar, int width, int height, int margin,
                           unsigned char* out);

// The image's pixels as B, G, R, 255 (little-endian 0xFFRRGGBB). The image's
// rows include margin columns on each side, which are skipped; out holds
// (width - 2*margin) * height * 4 bytes. -103 unless the image has three
// channels, -10031 for a null out, a negative margin or nothing left.
int ConvertImageToBGRA(const ImageBase<unsigned char>& image, int margin, unsigned char* out);

// Exchanges the two images' sizes and buffers; 0 (-10031 when b is not an
// ImageBaseCImg).
int SwapImage(ImageBase<unsigned char>& a, ImageBase<unsigned char>& b);

}  // namespace tavri
