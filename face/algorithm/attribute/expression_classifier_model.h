// The part the eye and the mouth expression models share: an LBP block
// histogram extractor and a linear SVM, named by a JSON configuration.
#pragma once

#include <string>

#include "common/config/json_config_helper.h"
#include "common/image/lbp_feature_extractor.h"
#include "common/machine_learning/svm/svm_predictor_android.h"

namespace tavri {
namespace face {

// Parses text. When it holds both "config_path" and "common_path", the
// configuration is the file common path + config path; otherwise the text
// itself, with "common_path" read when present. Then initialises extractor
// from "lbp_extractor" (-10302 when absent) and loads svm from common path +
// "model_file" (-14 when unreadable). config receives the configuration.
int LoadLbpSvmModel(const std::string& text, JsonConfigHelper* config, LbpFeatureExtractor* extractor,
                    SVMPredictor* svm);

}  // namespace face
}  // namespace tavri
