// The part the eye and the mouth expression models share: an LBP block
// histogram extractor and a linear SVM, named by a JSON configuration.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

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

// The JSON form of an expression classifier's Init: a new model and param,
// both loaded from the compact text of config. *model is set only when both
// loads succeed.
template <typename ModelT, typename ParamT>
int LoadModelAndParam(const Json::Value& config, std::unique_ptr<ModelT>* model, ParamT* param) {
  JsonConfigHelper helper;
  helper.SetRoot(config);
  std::string text;
  int code = helper.ToCompactString(&text);
  if (code != 0) return code;
  auto loaded = std::make_unique<ModelT>();
  if ((code = loaded->Load(text)) != 0) return code;
  if ((code = param->Load(text)) != 0) return code;
  *model = std::move(loaded);
  return 0;
}

}  // namespace face
}  // namespace tavri
