/*
 * Settles which configuration applies, then initialises the extractor and loads the SVM, returning
 * the first non-zero code, so after a failure the outputs may be partly filled.
 */
#include "face/algorithm/attribute/expression_classifier_model.h"

#include "common/utility/status.h"

namespace tavri {
namespace face {

int LoadLbpSvmModel(const std::string& text, JsonConfigHelper* config, LbpFeatureExtractor* extractor,
                    SVMPredictor* svm) {
  return CatchJsonErrors([&] {
    JsonConfigHelper outer;
    int code = outer.LoadFromString(text, true);
    if (code != 0) return code;
    std::string commonPath;
    if (outer.HasKey("config_path") && outer.HasKey("common_path")) {
      std::string configPath;
      if ((code = outer.GetString("common_path", &commonPath)) != 0) return code;
      if ((code = outer.GetString("config_path", &configPath)) != 0) return code;
      // Plain concatenation: common_path must bring its own trailing separator. In this branch a
      // common_path inside the loaded file is not read; the outer one also prefixes model_file.
      if ((code = config->LoadFromFile(commonPath + configPath)) != 0) return code;
    } else {
      *config = outer;
      // When the key is absent the prefix stays empty and model_file is used as written.
      if (config->HasKey("common_path") && (code = config->GetString("common_path", &commonPath)) != 0) {
        return code;
      }
    }
    if (!config->HasKey("lbp_extractor")) return status::kJsonKeyMissing;
    JsonConfigHelper lbpConfig;
    lbpConfig.SetRoot(config->GetRoot()["lbp_extractor"]);
    if ((code = extractor->Init(lbpConfig)) != 0) return code;
    std::string modelFile;
    if ((code = config->GetString("model_file", &modelFile)) != 0) return code;
    return svm->Load(commonPath + modelFile);
  });
}

}  // namespace face
}  // namespace tavri
