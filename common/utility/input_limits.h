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

}  // namespace limits
}  // namespace tavri
