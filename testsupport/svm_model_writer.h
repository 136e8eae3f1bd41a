// Writers for the three SVM model file forms (failing the running test on
// error), and the quantisation of a weight vector into the compressed form.
// Every SVM fixture of the tests is built with these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/svm_model_bytes.h"

namespace tavri {
namespace test {

// Overwrites four bytes at offset with a little-endian int32 (for corrupt fixtures).
void PutInt32(std::string* bytes, size_t offset, int32_t value);

// Write the bytes of a form to path; a failed write fails the running test.
void WriteBytes(const std::string& path, const std::string& bytes);
void WriteCompressedSvm(const std::string& path, const CompressedSvm& svm);
void WriteFloatSvm(const std::string& path, const FloatSvm& svm);
void WriteSvmContainer(const std::string& path, const std::vector<SvmContainerRecord>& records);

// scale = max |w| (1.0 for an all-zero vector), q[k] = round(w[k] / scale * 127),
// so every weight is reproduced within scale / 254.
CompressedSvm QuantiseSvm(const std::vector<double>& weights, double rho, int32_t label0,
                          int32_t label1);
// The weights a compressed model yields, computed as the reader does.
std::vector<double> DequantisedWeights(const CompressedSvm& svm);

}  // namespace test
}  // namespace tavri
