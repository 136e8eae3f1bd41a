// Converts an OpenCV Haar cascade (XML, boosted single-split stumps over
// upright rectangle features) into the plain binary cascade form.
#pragma once

#include <string>

#include "face/algorithm/detector/haar_cascade_writer.h"

namespace tavri {
namespace tools {

// Reads xmlPath into *out. -10001 for cascades that are not made of stumps
// over upright Haar features, -10000 for a malformed file, -10012 when the
// file cannot be read.
int ReadOpenCvHaarCascade(const std::string& xmlPath, PlainCascade* out);

// Writes dir/name.bin (plain form), dir/name.json (the detector model, with
// "common_path" dir) and dir/name.LICENSE.txt (the licence notice of the
// source file).
int ConvertOpenCvHaarCascade(const std::string& xmlPath, const std::string& dir,
                             const std::string& name);

}  // namespace tools
}  // namespace tavri
