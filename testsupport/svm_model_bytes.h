// The three SVM model file forms and their exact bytes. No test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavri {
namespace test {

// Compressed form: weight k is q[k] / 127.0 * scale.
struct CompressedSvm {
  int32_t magic = 50;
  int32_t label0 = 1;
  int32_t label1 = -1;
  double rho = 0.0;
  double scale = 1.0;
  std::vector<int8_t> q;
};

struct FloatSvm {
  int32_t labelCount = 2;
  int32_t label0 = 1;
  int32_t label1 = -1;
  float rho = 0.0f;
  std::vector<float> weights;
};

struct SvmContainerRecord {
  int32_t classId = 0;
  std::string name;
  CompressedSvm svm;
};

// The exact bytes of each form. The container declares records.size() machines.
std::string CompressedSvmBytes(const CompressedSvm& svm);
std::string FloatSvmBytes(const FloatSvm& svm);
std::string SvmContainerBytes(const std::vector<SvmContainerRecord>& records);

}  // namespace test
}  // namespace tavri
