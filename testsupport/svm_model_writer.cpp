#include "testsupport/svm_model_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

namespace tavri {
namespace test {
namespace {

template <typename U>
void AppendBits(std::string* out, U bits) {
  for (size_t i = 0; i < sizeof(U); ++i) out->push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void AppendInt32(std::string* out, int32_t v) { AppendBits(out, static_cast<uint32_t>(v)); }

void AppendFloat32(std::string* out, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof(bits));
  AppendBits(out, bits);
}

void AppendFloat64(std::string* out, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(bits));
  AppendBits(out, bits);
}

}  // namespace

std::string CompressedSvmBytes(const CompressedSvm& svm) {
  std::string out;
  AppendInt32(&out, svm.magic);
  AppendInt32(&out, svm.label0);
  AppendInt32(&out, svm.label1);
  AppendFloat64(&out, svm.rho);
  AppendFloat64(&out, svm.scale);
  AppendInt32(&out, static_cast<int32_t>(svm.q.size()));
  for (int8_t q : svm.q) out.push_back(static_cast<char>(static_cast<uint8_t>(q)));
  return out;
}

std::string FloatSvmBytes(const FloatSvm& svm) {
  std::string out;
  AppendInt32(&out, svm.labelCount);
  AppendInt32(&out, svm.label0);
  AppendInt32(&out, svm.label1);
  AppendFloat32(&out, svm.rho);
  AppendInt32(&out, static_cast<int32_t>(svm.weights.size()));
  for (float w : svm.weights) AppendFloat32(&out, w);
  return out;
}

std::string SvmContainerBytes(const std::vector<SvmContainerRecord>& records) {
  std::string out;
  AppendInt32(&out, static_cast<int32_t>(records.size()));
  for (const SvmContainerRecord& r : records) {
    AppendInt32(&out, r.classId);
    AppendInt32(&out, static_cast<int32_t>(r.name.size()));
    out += r.name;
    out += CompressedSvmBytes(r.svm);
  }
  return out;
}

void PutInt32(std::string* bytes, size_t offset, int32_t value) {
  ASSERT_LE(offset + 4, bytes->size());
  std::string encoded;
  AppendInt32(&encoded, value);
  bytes->replace(offset, 4, encoded);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
  svm.scale = largest > 0.0 ? largest : 1.0;
  svm.q.reserve(weights.size());
  for (double w : weights) {
    const long q = std::lround(w / svm.scale * 127.0);
    svm.q.push_back(static_cast<int8_t>(std::max(-127L, std::min(127L, q))));
  }
  return svm;
}

std::vector<double> DequantisedWeights(const CompressedSvm& svm) {
  std::vector<double> weights;
  weights.reserve(svm.q.size());
  for (int8_t q : svm.q) weights.push_back((q / 127.0) * svm.scale);
  return weights;
}

}  // namespace test
}  // namespace tavri
