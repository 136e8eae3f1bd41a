// The largest sizes the library accepts from outside (configuration files,
// Java arguments, model files, detector output). Each is far above every real
// configuration and camera, and small enough that what it sizes fits in
// memory; a larger value is refused before anything is allocated.
#pragma once

#include <cstdint>

namespace tavri {
namespace limits {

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
