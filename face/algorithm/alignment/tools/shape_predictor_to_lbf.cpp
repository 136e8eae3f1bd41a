// shape_predictor_to_lbf <shape_predictor.dat> <output dir>
#include <cstdio>
#include <string>

#include "face/algorithm/alignment/tools/dlib_shape_predictor_converter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <dlib shape_predictor.dat> <output dir>\n", argv[0]);
    // Exit status 2 marks wrong usage and 1 a conversion that failed, so a calling script can tell
    // them apart. The converter's own negative code appears only in the message.
    return 2;
  }
  std::string error;
  const int code = tavri::tools::ConvertShapePredictorToLbf(argv[1], argv[2], &error);
  if (code != 0) {
    std::fprintf(stderr, "conversion failed: %s (code %d)\n", error.c_str(), code);
    return 1;
  }
  std::printf("LBF model written to %s\n", argv[2]);
  return 0;
}
