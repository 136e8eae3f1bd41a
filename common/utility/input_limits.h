// The largest sizes the library accepts from outside (the application's frame
// configuration, configuration and model files). Every size read from outside
// is checked against these before anything is allocated for it, so no value
// can make the library exhaust memory. Each limit sits well above every real
// use, said beside it.
#pragma once

#include <cstdint>

namespace tavri {
namespace limits {

// ---- camera frames and working pictures ----

// The longest side of a camera frame and of a converted picture (its width
// with both margins, or its height). Android camera previews are at most 4K
// (3840 x 2160) and the largest stream any phone delivers is 8K video (7680 x
// 4320); the applications configure pictures of 300 to 1280 pixels.
constexpr int kMaxPictureSide = 8192;

// The most pixels of a camera frame and of a converted picture: 4096 x 4096,
// twice a 4K preview and above a 12-megapixel (4000 x 3000) full-sensor frame.
// One conversion at this size allocates 64 MiB (RGB and grey); the kept
// pictures are converted again at the frame's full size.
constexpr int64_t kMaxPicturePixels = int64_t(4096) * 4096;

// ---- facial action verifier and expression classifiers ----

// Facial action verifier: entries of the frame ring ("buffer_size"). A ring
// holds the frames of the start test and the current one; the nod detector
// looks back at most 60 frames. Real configurations keep a few dozen; 1000
// frames are more than half a minute at 30 frames a second, and an empty
// ring of that size takes a few megabytes.
constexpr int kMaxFrameRing = 1000;

// Eye and mouth classifiers: the largest side of the square cut (and turned)
// around an eye or the mouth, and of the patch cut from it. The side is about
// 0.7 eye distances for an eye and 1.7 mouth widths for the mouth: a face
// filling a 4K picture needs about 1200 pixels. Landmarks far apart (from a
// misfit alignment) would otherwise ask for gigabytes; a square of 4096
// takes 16 MB.
constexpr unsigned kMaxPatchSide = 4096;

}  // namespace limits
}  // namespace tavri
