/*
 * Puts the byte strings of the SVM forms into files and converts between real weights and their
 * 8-bit codes. The three form writers all go through WriteBytes, which reports trouble to the
 * running test instead of returning a status. QuantiseSvm and DequantisedWeights are inverses up
 * to rounding.
 */
#include "testsupport/svm_model_writer.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

namespace tavri {
namespace test {

void PutInt32(std::string* bytes, size_t offset, int32_t value) {
  // On failure this returns from PutInt32 only, with bytes unchanged; the caller carries on.
  ASSERT_LE(offset + 4, bytes->size());
  for (size_t i = 0; i < 4; ++i) {
    (*bytes)[offset + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check after it covers opening, writing and flushing.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteCompressedSvm(const std::string& path, const CompressedSvm& svm) {
  WriteBytes(path, CompressedSvmBytes(svm));
}

void WriteFloatSvm(const std::string& path, const FloatSvm& svm) { WriteBytes(path, FloatSvmBytes(svm)); }

void WriteSvmContainer(const std::string& path, const std::vector<SvmContainerRecord>& records) {
  WriteBytes(path, SvmContainerBytes(records));
}

CompressedSvm QuantiseSvm(const std::vector<double>& weights, double rho, int32_t label0,
                          int32_t label1) {
  CompressedSvm svm;
  svm.label0 = label0;
  svm.label1 = label1;
  svm.rho = rho;
  double largest = 0.0;
  for (double w : weights) largest = std::max(largest, std::fabs(w));
  // The fallback avoids dividing by zero below.
  svm.scale = largest > 0.0 ? largest : 1.0;
  svm.q.reserve(weights.size());
  for (double w : weights) {
    // Weights 0.5 and -0.25 give scale 0.5 and codes 127 and -64, since lround takes -63.5 away
    // from zero.
    const long q = std::lround(w / svm.scale * 127.0);
    svm.q.push_back(static_cast<int8_t>(std::max(-127L, std::min(127L, q))));
  }
  return svm;
}

std::vector<double> DequantisedWeights(const CompressedSvm& svm) {
  std::vector<double> weights;
  weights.reserve(svm.q.size());
  // Dividing first matters: another order of operations could change the last bit.
  for (int8_t q : svm.q) weights.push_back((q / 127.0) * svm.scale);
  return weights;
}

}  // namespace test
}  // namespace tavri
