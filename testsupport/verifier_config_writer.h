// Writers of the facial action verifier's small complete configuration: the
// converted frontal cascade, the committed pose model and one-weight SVMs
// for the four expression classifiers. No test framework: the liveness
// model-directory tool links it too.
#pragma once

#include <string>

#include <json/value.h>

namespace tavri {
namespace test {

// The uniform bin of code 0, the code of a flat pixel.
constexpr int kFlatBin = 57;

// Uniform LBP (P = 8, R = 1, 59 bins) over one block of width x height.
std::string LbpConfigJson(int width, int height);

// A compressed SVM over the 59 bins with the single weight 1.0 on bin and
// rho, written to dir + "/" + name; 0 or -10012 when it cannot be written.
int WriteOneWeightSvm(const std::string& dir, const std::string& name, int bin, double rho);

// A classifier configuration: model keys ("common_path" dir with a trailing
// "/", "lbp_extractor", "model_file") merged with extraJson, the members of
// a JSON object without its braces (the parameter keys).
std::string ClassifierJson(const std::string& dir, const std::string& modelFile, int rectWidth,
                           int rectHeight, const std::string& extraJson);

// The verifier's own keys: n = 3, a ring of 6, every continuity check on
// (pose jumps above 8 degrees), scores at least 0.5 (0.2 for a continued
// face), pose limits 15 (y) and 20 (x).
Json::Value DefaultVerifierKeys();

struct VerifierConfig {
  std::string model;  // composite model JSON
  std::string param;  // composite parameter JSON
};

// Writes the model files below dir (the cascade converted from cascadeXml,
// an aligner that places the frontal view of the pose model's mean face in
// every detected box; the pose model's files copied from face3dDir) and
// answers both configurations. Only their outermost "common_path" (dir + "/")
// names the directory; every file is named relative to it, so the
// directory can move. ownKeys are set on the parameter side. A member named
// missing (a verifier member or one of the four expression members) is left
// out on both sides ("null_model", "null_param"). With lbfAligner the
// aligner is instead the LBF model that shape_predictor_to_lbf wrote into dir
// (its lbf_model.json and lbf_param.json).
int WriteVerifierConfig(const std::string& dir, const std::string& cascadeXml, const std::string& face3dDir,
                        const Json::Value& ownKeys, const std::string& missing, VerifierConfig* out,
                        bool lbfAligner = false);

// The model directory of the liveness service's default set-up: the files
// of WriteVerifierConfig below dir and its two configurations as
// "action_set_config_android.json" (parameters) and
// "action_set_model_config_android.json" (models), styled, without the
// "common_path" that the service sets to the directory it is given. 0 or the
// first failing step's status.
int WriteActionConfigFiles(const std::string& dir, const std::string& cascadeXml, const std::string& face3dDir,
                           const Json::Value& ownKeys, const std::string& missing, bool lbfAligner = false);

}  // namespace test
}  // namespace tavri
