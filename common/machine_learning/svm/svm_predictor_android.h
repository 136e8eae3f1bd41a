// Linear two-class SVMs read from binary model files, and a one-versus-all
// set of them scored together.
//
// File forms (little-endian, packed):
//   compressed: int32 50, int32 label0, int32 label1, float64 rho,
//               float64 scale, int32 n, n x int8 q   (w = q / 127.0 * scale)
//   float:      int32 2 (label count), int32 label0, int32 label1,
//               float32 rho, int32 n, n x float32 w
//   container:  int32 M, then M x {int32 class id, int32 L, L name bytes,
//               one compressed record}
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavri {

constexpr int32_t kSvmCompressedMagic = 50;

class SVMPredictor {
 public:
  SVMPredictor() = default;
  virtual ~SVMPredictor() = default;
  SVMPredictor(const SVMPredictor&) = default;
  SVMPredictor& operator=(const SVMPredictor&) = default;

  // (score, raw): raw = w . x, score = raw - rho when label0 > 0, else
  // rho - raw. Only the first min(|x|, dimension) features take part, so a
  // longer feature never reads past the weights.
  virtual std::pair<double, double> GetDecisionValues(const std::vector<double>& feature) const;

  // Either form, compressed first. 0, or -14 when neither can be read; the
  // predictor is unchanged on failure.
  int Load(const std::string& path);
  int LoadCompressedModel(const std::string& path);
  int LoadFloatModel(const std::string& path);

  // (label, score): the label a positive score stands for (label0 when
  // label0 >= 1, else label1) and the score of GetDecisionValues.
  std::pair<int, double> Predict(const std::vector<double>& feature) const;

  int GetClassCount() const { return mClassCount; }
  int GetDimension() const { return mDimension; }
  const std::vector<double>& GetWeights() const { return mWeights; }
  const std::vector<int32_t>& GetLabels() const { return mLabels; }
  double GetRho() const { return mRho; }


 private:
  friend class SVM1vALLPredictor;
  // One compressed record from data at *offset (advanced past it); false,
  // predictor unchanged, when it is malformed or runs past the end.
  bool ParseCompressed(const std::string& data, size_t* offset);
  bool ParseFloat(const std::string& data);
  void SetModel(int32_t label0, int32_t label1, double rho, std::vector<double> weights);

  int32_t mClassCount = 0;
  int32_t mDimension = 0;
  std::vector<double> mWeights;
  std::vector<int32_t> mLabels;
  double mRho = 0.0;
};

class SVM1vALLPredictor {
 public:
  using PredictorPtr = std::shared_ptr<SVMPredictor>;

  // 0; -10004 when the file cannot be opened; -10001 when it is not a valid
  // container.
  int Load(const std::string& path);
  // The container reader: 0 or -14. Truncated files, negative or oversized
  // counts and records whose dimension differs from the first are refused;
  // the records read before a bad one stay in the set.
  int LoadBinary(const std::string& path);

  // Appends a machine to the list; it takes no part in PredictAll, which
  // scores the machines of the loaded file.
  void AddPredictor(const PredictorPtr& predictor);

  // One (class id, score) per machine of the file, in file order; features
  // with |x| <= 1e-9 are skipped. -10000 (scores emptied) when the feature is
  // longer than the machines' dimension.
  int PredictAll(const std::vector<double>& feature,
                 std::vector<std::pair<int, double>>* scores) const;

  const std::vector<PredictorPtr>& GetPredictors() const { return mPredictors; }
  const std::vector<std::string>& GetNames() const { return mNames; }
  const std::vector<int32_t>& GetClassIds() const { return mClassIds; }
  // Null when absent. A later duplicate id or name replaces the earlier one.
  PredictorPtr GetPredictorById(int32_t id) const;
  PredictorPtr GetPredictorByName(const std::string& name) const;
  // Number of weights of each machine of the file (0 when empty).
  int GetDimension() const { return mDimension; }

 private:
  void Clear();

  std::vector<PredictorPtr> mPredictors;
  std::vector<std::string> mNames;
  std::vector<int32_t> mClassIds;
  std::map<int32_t, PredictorPtr> mPredictorById;
  std::map<std::string, PredictorPtr> mPredictorByName;
  // Feature-major: feature k of machine i at k * mStride + i; oriented so that
  // a higher score means the machine's own class.
  std::vector<double> mStackedWeights;
  std::vector<double> mBiases;
  int32_t mStride = 0;     // machine count declared by the file
  int32_t mDimension = 0;  // weights per machine
};

}  // namespace tavri
