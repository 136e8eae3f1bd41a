// Converts an OpenCV Haar cascade (XML, boosted single-split stumps over
// upright rectangle features) into the plain binary cascade form.
#pragma once

#include <string>

#include "face/algorithm/detector/haar_cascade_writer.h"

namespace tavri {
namespace tools {

// On a failure the functions below return its code and, when error is
// given, set *error to what failed and where: the file (with the feature, or
// the stage and weak classifier, at fault) and the reason.

// Reads xmlPath into *out. -10001 for cascades that are not made of stumps
// over upright Haar features, -10000 for a malformed file, -10012 when the
// file cannot be read.
int ReadOpenCvHaarCascade(const std::string& xmlPath, PlainCascade* out,
                          std::string* error = nullptr);

// Creates dir when missing (-10016 when it cannot be created), then writes
// dir/name.bin (plain form), dir/name.json (the detector model naming
// "/name.bin" without a "common_path": the loader gives the folder, so the
// folder can move) and dir/name.LICENSE.txt (the licence notice of the
// source file); -10012 when one cannot be written.
int ConvertOpenCvHaarCascade(const std::string& xmlPath, const std::string& dir,
                             const std::string& name, std::string* error = nullptr);

}  // namespace tools
}  // namespace tavri
