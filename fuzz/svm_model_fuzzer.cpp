// The SVM model file forms (compressed, float, either) and the one-versus-all
// container. Input: one byte choosing the reader, then the file. An accepted
// model answers each unit feature with its own weight and reads no further
// than its weights; the container scores like its machines one by one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/machine_learning/svm/svm_predictor_android.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

bool Close(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-9 * (1.0 + std::fabs(a) + std::fabs(b));
}

void CheckPredictor(const tavri::SVMPredictor& svm) {
  const std::vector<double>& w = svm.GetWeights();
  TAVRI_FUZZ_CHECK(svm.GetDimension() >= 0 && size_t(svm.GetDimension()) == w.size());
  // Longer and shorter features than the weights.
  std::vector<double> feature(w.size() + 3, 1.0);
  svm.Predict(feature);
  feature.resize(w.size() / 2);
  svm.Predict(feature);
  for (double v : w) {
    if (!std::isfinite(v)) return;  // 0 * inf: no weight to compare with
  }
  const size_t probes = std::min<size_t>(w.size(), 64);
  for (size_t k = 0; k < probes; ++k) {
    std::vector<double> unit(w.size(), 0.0);
    unit[k] = 1.0;
    TAVRI_FUZZ_CHECK(svm.GetDecisionValues(unit).second == w[k]);
  }
}

void CheckContainer(const tavri::SVM1vALLPredictor& all) {
  const auto& machines = all.GetPredictors();
  TAVRI_FUZZ_CHECK(machines.size() == all.GetClassIds().size());
  TAVRI_FUZZ_CHECK(machines.size() == all.GetNames().size());
  for (const auto& machine : machines) {
    TAVRI_FUZZ_CHECK(machine && machine->GetDimension() == all.GetDimension());
    CheckPredictor(*machine);
  }
  std::vector<double> feature(size_t(all.GetDimension()));
  for (size_t k = 0; k < feature.size(); ++k) feature[k] = double(k % 7) - 3.0;
  std::vector<std::pair<int, double>> scores;
  TAVRI_FUZZ_CHECK(all.PredictAll(feature, &scores) == 0);
  TAVRI_FUZZ_CHECK(scores.size() == machines.size());
  for (size_t i = 0; i < machines.size(); ++i) {
    TAVRI_FUZZ_CHECK(scores[i].first == all.GetClassIds()[i]);
    const double own = machines[i]->GetDecisionValues(feature).first;
    if (std::isfinite(own)) TAVRI_FUZZ_CHECK(Close(scores[i].second, own));
  }
  feature.push_back(1.0);
  if (!machines.empty()) TAVRI_FUZZ_CHECK(all.PredictAll(feature, &scores) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = tavri::fuzz::WriteScratchFile(
      "model.bin", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  switch (data[0] % 4) {
    case 0: {
      tavri::SVMPredictor svm;
      if (svm.LoadCompressedModel(path) == 0) CheckPredictor(svm);
      break;
    }
    case 1: {
      tavri::SVMPredictor svm;
      if (svm.LoadFloatModel(path) == 0) CheckPredictor(svm);
      break;
    }
    case 2: {
      tavri::SVMPredictor svm;
      if (svm.Load(path) == 0) CheckPredictor(svm);
      break;
    }
    default: {
      tavri::SVM1vALLPredictor all;
      if (all.Load(path) == 0) CheckContainer(all);
      break;
    }
  }
  return 0;
}
