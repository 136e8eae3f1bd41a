/*
 * Turns SVM structs into little-endian byte strings, field by field, so struct padding and host
 * byte order never reach the output. Floating-point values pass through unsigned integers of the
 * same size, and each list is preceded by its length. The container form nests whole compressed
 * forms.
 */
#include "testsupport/svm_model_bytes.h"

#include <cstring>

namespace tavri {
namespace test {

namespace {

// U must be unsigned, so that the shifts work on plain bits: 50 as a uint32_t becomes the bytes
// 50, 0, 0, 0.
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

// The fields before the weights take 32 bytes, so three weights make 35.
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

// Here rho is a 4-byte float and there is no scale: 20 bytes, then 4 per weight.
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
    // The name has no terminator; the length before it marks where the compressed form starts.
    out += r.name;
    out += CompressedSvmBytes(r.svm);
  }
  return out;
}

}  // namespace test
}  // namespace tavri
