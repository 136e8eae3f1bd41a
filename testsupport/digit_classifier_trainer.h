// Trains the identity-number reader's digit classifier on rendered glyphs and
// writes it as an SVM container (class id = character code, 'X' is 88).
//
// Samples: each character on a light patch, cut as the reader cuts a
// character box (the glyph centred in a box 4 pixels larger than the widest
// glyph), at several glyph heights, shifted by -1, 0, +1 pixels in x and y,
// sized 90 %, 100 % and 110 %, sharp and mildly blurred. Features are
// ComputeIdDigitFeature's. One linear machine per class, the nearest-class-mean
// rule: w = the class mean, rho = |w|^2 / 2 over the quantised weights, so
// the highest score is the nearest mean. Deterministic.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"

#include "testsupport/svm_model_writer.h"

namespace tavri {
namespace test {

struct DigitTrainerOptions {
  int width = 32;   // the reader's "width", "height" and "hogBinSize"
  int height = 48;
  int binSize = 3;
  std::string characters = "0123456789X";
  // Another reader's feature of a sample crop; empty: ComputeIdDigitFeature.
  std::function<int(const ImageBaseCImg<unsigned char>&, std::vector<double>*)> feature;
  // Class id = the digit's value instead of the character code.
  bool digitValueIds = false;
  // Glyph heights; empty: the number reader's working heights.
  std::vector<unsigned> heights;
  // Sample crop and glyph width as multiples of the glyph height; 0: the
  // number reader's character box (half the height plus 4, height plus 4).
  double patchWidthPerHeight = 0.0;
  double patchHeightPerHeight = 0.0;
  double glyphWidthPerHeight = 0.5;
};

std::vector<SvmContainerRecord> TrainDigitClassifier(const DigitTrainerOptions& options);
// Trains and writes the container to path; fails the running test on error.
void WriteDigitClassifier(const std::string& path, const DigitTrainerOptions& options = {});

}  // namespace test
}  // namespace tavri
