// liveness_model_dir_writer <opencv frontal cascade.xml> <pose model dir> <output dir> [lbf]
// Writes the model directory the default liveness service initialises from:
// the frontal cascade converted into the plain form, the pose model's files,
// one-weight SVMs for the four expression classifiers and the two action
// configuration files "action_set_config_android.json" (parameters) and
// "action_set_model_config_android.json" (models). Every file names the
// others relative to the directory, which can therefore be moved. The aligner
// places the pose model's mean face in every box; with "lbf" it is the LBF
// model that shape_predictor_to_lbf wrote into the output dir.
#include <cstdio>
#include <string>

#include "common/utility/file_utility.h"
#include "testsupport/verifier_config_writer.h"

int main(int argc, char** argv) {
  const bool lbf = argc == 5 && std::string(argv[4]) == "lbf";
  if (argc != 4 && !lbf) {
    std::fprintf(stderr, "usage: %s <opencv frontal cascade.xml> <pose model dir> <output dir> [lbf]\n", argv[0]);
    return 2;
  }
  const std::string xml = argv[1], face3dFrom = argv[2], dir = argv[3];
  if (tavri::CreateDirectories(dir, false) != 0) {
    std::fprintf(stderr, "cannot create %s\n", dir.c_str());
    return 1;
  }
  const int code = tavri::test::WriteActionConfigFiles(dir, xml, face3dFrom, tavri::test::DefaultVerifierKeys(), "", lbf);
  if (code != 0) {
    std::fprintf(stderr, "cannot write the verifier's models into %s (code %d)\n", dir.c_str(), code);
    return 1;
  }
  std::printf("model directory %s\n", dir.c_str());
  return 0;
}
