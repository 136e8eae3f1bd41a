// The one way into CImg. Include it only from .cpp files: CImg is a very
// large header.
//
// Configuration: no display, JPEG and PNG through libjpeg and libpng, no
// messages on the console, and no way to start another process. CImg's
// generic loaders and savers hand unknown formats to external converters
// through system() and popen(); system() is compiled out here and popen()
// is replaced by a call that always fails. Files are read and written only
// through the FILE* forms of the BMP, JPEG and PNG codecs.
#pragma once

#ifdef cimg_version
#error "CImg was included before common/image/cimg.h"
#endif

#include <cstdio>
#include <cstdlib>

#define cimg_display 0
#define cimg_use_jpeg 1
#define cimg_use_png 1
#define cimg_verbosity 0
#define cimg_no_system_calls 1

namespace tavri {
namespace cimg_guard {
// Stands in for popen() inside CImg: never starts a process.
inline std::FILE* NoProcess(const char*, const char*) { return nullptr; }
}  // namespace cimg_guard
}  // namespace tavri

#pragma push_macro("popen")
#undef popen
#define popen(command, mode) ::tavri::cimg_guard::NoProcess((command), (mode))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#include <CImg.h>
#pragma GCC diagnostic pop

#pragma pop_macro("popen")
