// Model files of every SVM form from the test writers, each with the reader
// byte that selects its form.
#include "fuzz/fuzz_seeds.h"
#include "testsupport/svm_model_writer.h"

namespace tavri {
namespace fuzz {

// The harness takes the first byte modulo 4: 0 reads the compressed form, 1 the float form, 2
// either of them, 3 the container.
std::vector<Seed> Seeds() {
  using namespace tavri::test;
  const CompressedSvm compressed = QuantiseSvm({0.5, -1.0, 0.25, 0.0, 2.0}, 0.1, 1, -1);
  const CompressedSvm negative = QuantiseSvm({-0.3, 0.7, 0.1}, -0.2, -1, 1);
  FloatSvm flt;
  flt.rho = 0.5f;
  flt.weights = {1.0f, -2.0f, 0.125f};
  // All records have three weights, because the harness expects every machine to share the
  // container's dimension.
  const std::vector<SvmContainerRecord> records = {
      {3, "smile", QuantiseSvm({0.5, -1.0, 0.25}, 0.1, 1, -1)},
      {7, "glasses", QuantiseSvm({0.1, 0.2, -0.3}, -0.5, -1, 1)},
      {9, "\xd6\xd0", QuantiseSvm({1.0, 1.0, 1.0}, 0.0, 1, -1)}};
  // The reader byte is built with a count of 1, since a "\0" literal would convert to an empty
  // string and the file would lose its selector.
  return {
      {"compressed", std::string(1, '\0') + CompressedSvmBytes(compressed)},
      {"compressed_negative", std::string(1, '\0') + CompressedSvmBytes(negative)},
      {"float", std::string(1, '\1') + FloatSvmBytes(flt)},
      {"either_compressed", std::string(1, '\2') + CompressedSvmBytes(compressed)},
      {"either_float", std::string(1, '\2') + FloatSvmBytes(flt)},
      {"container", std::string(1, '\3') + SvmContainerBytes(records)},
      {"container_empty", std::string(1, '\3') + SvmContainerBytes({})},
  };
}

}  // namespace fuzz
}  // namespace tavri
