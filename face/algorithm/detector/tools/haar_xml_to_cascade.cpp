// haar_xml_to_cascade <opencv cascade.xml> <output dir> <name>
#include <cstdio>
#include <string>

#include "face/algorithm/detector/tools/opencv_haar_converter.h"

// Exit status 2 means wrong usage, 1 a failed conversion and 0 success, so scripts can tell them
// apart; the converter's own code appears just in the message.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <opencv cascade.xml> <output dir> <name>\n", argv[0]);
    return 2;
  }
  std::string error;
  const int code = tavri::tools::ConvertOpenCvHaarCascade(argv[1], argv[2], argv[3], &error);
  if (code != 0) std::fprintf(stderr, "conversion failed: %s (code %d)\n", error.c_str(), code);
  return code == 0 ? 0 : 1;
}
