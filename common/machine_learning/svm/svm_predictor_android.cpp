/*
 * Parses linear SVM files into weights, labels and an offset rho, and scores features against
 * them. Each loader reads the whole file into memory; the parsers decode into locals and hand over
 * through SetModel only once a record is complete. LoadBinary reuses ParseCompressed for each
 * container record and also copies the weights into one shared table, with signs turned so that
 * PredictAll can treat all machines alike. The lists of machines, names, ids and biases grow
 * together there, so one index means the same machine in each.
 */
#include "common/machine_learning/svm/svm_predictor_android.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "common/utility/byte_reader.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

bool ReadWholeFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Smallest container record: id, name length, empty name, compressed header.
constexpr size_t kMinContainerRecordBytes = 4 + 4 + 32;

}  // namespace

// Features beyond the shorter length count as 0. With weights (0.5, -0.5), rho 0.25 and feature
// (1, 3), raw is -1: the score is -1.25 when the first label is positive and 1.25 when it is not.
std::pair<double, double> SVMPredictor::GetDecisionValues(const std::vector<double>& feature) const {
  const size_t n = std::min(feature.size(), mWeights.size());
  double raw = 0.0;
  for (size_t k = 0; k < n; ++k) raw += mWeights[k] * feature[k];
  // A predictor with no model has no labels; the size test keeps mLabels[0] from being read.
  const bool positiveFirst = !mLabels.empty() && mLabels[0] > 0;
  return {positiveFirst ? raw - mRho : mRho - raw, raw};
}

std::pair<int, double> SVMPredictor::Predict(const std::vector<double>& feature) const {
  int label = 0;
  if (mLabels.size() >= 2) label = mLabels[0] >= 1 ? mLabels[0] : mLabels[1];
  return {label, GetDecisionValues(feature).first};
}

void SVMPredictor::SetModel(int32_t label0, int32_t label1, double rho, std::vector<double> weights) {
  mClassCount = 2;
  // The size must be taken before the vector is moved from on the next line.
  mDimension = static_cast<int32_t>(weights.size());
  mWeights = std::move(weights);
  mLabels = {label0, label1};
  mRho = rho;
}

// *offset is written only on success, and the fields are set after the last read that can fail.
bool SVMPredictor::ParseCompressed(const std::string& data, size_t* offset) {
  ByteReader reader(data, *offset);
  int32_t magic = 0, label0 = 0, label1 = 0, n = 0;
  double rho = 0.0, scale = 0.0;
  if (!reader.ReadInt32(&magic) || magic != kSvmCompressedMagic) return false;
  if (!reader.ReadInt32(&label0) || !reader.ReadInt32(&label1) || !reader.ReadFloat64(&rho) ||
      !reader.ReadFloat64(&scale) || !reader.ReadInt32(&n))
    return false;
  const unsigned char* q = nullptr;
  // The sign is tested before the cast, which would turn -1 into a huge size. Fetching the bytes
  // first also means that a count larger than the data is refused before the weights are
  // allocated.
  if (n < 0 || !reader.ReadBytes(static_cast<size_t>(n), &q)) return false;
  std::vector<double> weights(static_cast<size_t>(n));
  // The bytes arrive unsigned and are reinterpreted as signed: byte 129 is -127 and gives the
  // weight -scale.
  for (int32_t k = 0; k < n; ++k)
    weights[k] = (static_cast<int8_t>(q[k]) / 127.0) * scale;
  SetModel(label0, label1, rho, std::move(weights));
  *offset = reader.Offset();
  return true;
}

bool SVMPredictor::ParseFloat(const std::string& data) {
  ByteReader reader(data, 0);
  int32_t labelCount = 0, label0 = 0, label1 = 0, n = 0;
  float rho = 0.0f;
  if (!reader.ReadInt32(&labelCount) || labelCount != 2) return false;
  if (!reader.ReadInt32(&label0) || !reader.ReadInt32(&label1) || !reader.ReadFloat32(&rho) ||
      !reader.ReadInt32(&n))
    return false;
  // Computed in 64 bits, since n * 4 can overflow 32. This check covers the whole loop below,
  // which is why the results of its reads are not tested.
  if (n < 0 || static_cast<uint64_t>(n) * 4 > reader.Remaining()) return false;
  std::vector<double> weights(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    float w = 0.0f;
    reader.ReadFloat32(&w);
    weights[k] = w;
  }
  SetModel(label0, label1, rho, std::move(weights));
  return true;
}

// Tries this form alone. Unlike Load, it lets std::bad_alloc reach the caller.
int SVMPredictor::LoadCompressedModel(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, &data)) {
    TAVRI_LOG(kLogError) << "file cannot found " << path;
    return status::kSvmModelUnreadable;
  }
  size_t offset = 0;
  return ParseCompressed(data, &offset) ? status::kOk : status::kSvmModelUnreadable;
}

int SVMPredictor::LoadFloatModel(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, &data)) return status::kSvmModelUnreadable;
  return ParseFloat(data) ? status::kOk : status::kSvmModelUnreadable;
}

int SVMPredictor::Load(const std::string& path) {
  try {
    // One read; the compressed form first, then the float form.
    std::string data;
    if (!ReadWholeFile(path, &data)) {
      TAVRI_LOG(kLogError) << "file cannot found " << path;
      return status::kSvmModelUnreadable;
    }
    size_t offset = 0;
    if (ParseCompressed(data, &offset) || ParseFloat(data)) return status::kOk;
    return status::kSvmModelUnreadable;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Also drops machines added by AddPredictor. A machine that a caller still holds through its
// shared pointer lives on.
void SVM1vALLPredictor::Clear() {
  mPredictors.clear();
  mNames.clear();
  mClassIds.clear();
  mPredictorById.clear();
  mPredictorByName.clear();
  mStackedWeights.clear();
  mBiases.clear();
  mStride = 0;
  mDimension = 0;
}

int SVM1vALLPredictor::LoadBinary(const std::string& path) {
  try {
    // Clearing comes before the read, so even a file that cannot be opened leaves the set empty.
    Clear();
    std::string data;
    if (!ReadWholeFile(path, &data)) return status::kSvmModelUnreadable;
    ByteReader reader(data, 0);
    int32_t count = 0;
    // Bounds the count by the bytes present before any record is read: 3 records need at least 120
    // bytes after the count.
    if (!reader.ReadInt32(&count) || count < 0 ||
        static_cast<uint64_t>(count) * kMinContainerRecordBytes > reader.Remaining())
      return status::kSvmModelUnreadable;

    for (int32_t i = 0; i < count; ++i) {
      int32_t classId = 0, nameLength = 0;
      const unsigned char* name = nullptr;
      if (!reader.ReadInt32(&classId) || !reader.ReadInt32(&nameLength) || nameLength < 0 ||
          !reader.ReadBytes(static_cast<size_t>(nameLength), &name))
        return status::kSvmModelUnreadable;
      auto machine = std::make_shared<SVMPredictor>();
      size_t offset = reader.Offset();
      if (!machine->ParseCompressed(data, &offset)) return status::kSvmModelUnreadable;
      // ParseCompressed works with its own reader, so this one has to be moved past the record.
      reader.Seek(offset);
      const int32_t n = machine->mDimension;
      if (i == 0) {
        // Every further record needs at least its header and n weights.
        const uint64_t needed = static_cast<uint64_t>(count - 1) * (kMinContainerRecordBytes + n);
        if (needed > reader.Remaining()) return status::kSvmModelUnreadable;
        // The stride is the declared count, not the number of machines loaded so far, so the table
        // layout stays valid when a later record is refused.
        mStride = count;
        mDimension = n;
        mStackedWeights.assign(static_cast<size_t>(count) * n, 0.0);
      } else if (n != mDimension) {
        return status::kSvmModelUnreadable;
      }
      // Negating both weights and rho turns w . x - rho into rho - w . x, the score that
      // GetDecisionValues gives for a first label below 1.
      const bool negate = machine->mLabels[0] < 1;
      for (int32_t k = 0; k < n; ++k) {
        const double w = machine->mWeights[k];
        // With 2 machines, feature 2 of machine 1 lies at 2 * 2 + 1 = 5.
        mStackedWeights[static_cast<size_t>(k) * count + i] = negate ? -w : w;
      }
      mBiases.push_back(negate ? -machine->mRho : machine->mRho);
      const std::string className(reinterpret_cast<const char*>(name), nameLength);
      mPredictors.push_back(machine);
      mPredictorById[classId] = machine;
      mPredictorByName[className] = machine;
      mClassIds.push_back(classId);
      mNames.push_back(className);
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kSvmModelUnreadable;
  }
}

int SVM1vALLPredictor::Load(const std::string& path) {
  if (LoadBinary(path) == status::kOk) return status::kOk;
  std::string text;
  // This second read only tells a file that cannot be read from one whose content is not a
  // container; the text is not parsed.
  if (!ReadWholeFile(path, &text)) return status::kModelFileOpenFailed;
  return status::kNotSupported;
}

void SVM1vALLPredictor::AddPredictor(const PredictorPtr& predictor) { mPredictors.push_back(predictor); }

int SVM1vALLPredictor::PredictAll(const std::vector<double>& feature,
                                  std::vector<std::pair<int, double>>* scores) const {
  // Counts the biases, one for each completely loaded record, and not mStride, which may be larger
  // after a refused load.
  const size_t machines = mBiases.size();
  if (machines > 0 && feature.size() > static_cast<size_t>(mDimension)) {
    scores->clear();
    return status::kInvalidInput;
  }
  scores->resize(machines);
  // resize keeps old entries of a reused vector, so each sum is reset here.
  for (size_t i = 0; i < machines; ++i) (*scores)[i] = {mClassIds[i], 0.0};
  if (machines > 0) {
    const size_t stride = static_cast<size_t>(mStride);
    std::pair<int, double>* out = scores->data();
    for (size_t k = 0; k < feature.size(); ++k) {
      const double x = feature[k];
      // Written as a negated comparison so that NaN, which fails every ordering test, is skipped
      // as well.
      if (!(std::fabs(x) > 1e-9)) continue;
      const double* column = mStackedWeights.data() + k * stride;
      // All machines take feature k in one pass over adjacent table entries.
      for (size_t i = 0; i < machines; ++i) out[i].second += x * column[i];
    }
  }
  for (size_t i = 0; i < machines; ++i) (*scores)[i].second -= mBiases[i];
  return status::kOk;
}

SVM1vALLPredictor::PredictorPtr SVM1vALLPredictor::GetPredictorById(int32_t id) const {
  auto it = mPredictorById.find(id);
  return it == mPredictorById.end() ? nullptr : it->second;
}

SVM1vALLPredictor::PredictorPtr SVM1vALLPredictor::GetPredictorByName(const std::string& name) const {
  auto it = mPredictorByName.find(name);
  return it == mPredictorByName.end() ? nullptr : it->second;
}

}  // namespace tavri
