/*
 * Groups vectors by repeating two steps, label each vector with its nearest centre and move each
 * centre to the mean of its vectors, from several random starts. KmeansClustering checks the
 * input, then drives the helpers in the order draw, assign, update, score, and keeps the start
 * with the lowest score. The helpers hold no state: labels and centres travel as arguments, and
 * one random engine is passed by reference through the draws, so their order is part of the
 * result.
 */
#include "common/machine_learning/kmeans/kmeans.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "common/utility/status.h"

namespace tavri {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

int Refuse(const char* message) {
  std::cerr << message << std::endl;
  return status::kInvalidInput;
}

// Labels index the centres, so with 2 centres 0 and 1 pass while 2 and -1 fail. No vectors with no
// labels also fit.
bool LabelsFit(size_t vectors, const std::vector<int>& labels, size_t centres) {
  if (labels.size() != vectors) return false;
  for (int label : labels)
    if (label < 0 || static_cast<size_t>(label) >= centres) return false;
  return true;
}

}  // namespace

double Kmeans::GetPointVar(const Vector& a, const Vector& b) const {
  if (a.size() != b.size()) return kInfinity;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

double Kmeans::GetKmeansVar(const VectorList& featureValues, const std::vector<int>& clusterLabels,
                            const VectorList& clusterCenters) const {
  if (!LabelsFit(featureValues.size(), clusterLabels, clusterCenters.size())) return kInfinity;
  double sum = 0.0;
  for (size_t i = 0; i < featureValues.size(); ++i)
    sum += GetPointVar(featureValues[i], clusterCenters[clusterLabels[i]]);
  return sum;
}

int Kmeans::InitClusterCenters(const VectorList& featureValues, unsigned nCluster, VectorList* centres,
                               Random& random) const {
  const size_t n = featureValues.size();
  if (nCluster > n) return status::kInvalidInput;
  std::vector<size_t> drawn;
  std::vector<bool> taken(n, false);
  // Ends because nCluster is at most n. The draws are distinct by index, so two vectors of equal
  // value can both be taken.
  while (drawn.size() < nCluster) {
    const size_t r = random() % n;
    if (taken[r]) continue;
    taken[r] = true;
    drawn.push_back(r);
  }
  centres->clear();
  for (size_t index : drawn) centres->push_back(featureValues[index]);
  return status::kOk;
}

int Kmeans::AssignClusterLabels(const VectorList& featureValues, const VectorList& centres,
                                std::vector<int>* labels) const {
  if (centres.empty()) return status::kInvalidInput;
  labels->resize(featureValues.size());
  for (size_t i = 0; i < featureValues.size(); ++i) {
    int best = 0;
    double bestDistance = GetPointVar(featureValues[i], centres[0]);
    for (size_t k = 1; k < centres.size(); ++k) {
      const double d = GetPointVar(featureValues[i], centres[k]);
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(k);
      }
    }
    (*labels)[i] = best;
  }
  return status::kOk;
}

int Kmeans::UpdateClusterCenters(const VectorList& featureValues, const std::vector<int>& labels,
                                 VectorList* centres, Random& random) const {
  const size_t k = centres->size();
  if (featureValues.empty() || !LabelsFit(featureValues.size(), labels, k)) return status::kInvalidInput;
  const size_t dimension = featureValues[0].size();
  for (const Vector& v : featureValues)
    if (v.size() != dimension) return status::kInvalidInput;
  VectorList sums(k, Vector(dimension, 0.0));
  std::vector<size_t> counts(k, 0);
  for (size_t i = 0; i < featureValues.size(); ++i) {
    Vector& sum = sums[labels[i]];
    for (size_t d = 0; d < dimension; ++d) sum[d] += featureValues[i][d];
    ++counts[labels[i]];
  }
  for (size_t c = 0; c < k; ++c) {
    // Dividing by a zero count would make the centre NaN. The copied vector is already a finished
    // centre, hence the continue.
    if (counts[c] == 0) {
      sums[c] = featureValues[random() % featureValues.size()];
      continue;
    }
    for (double& value : sums[c]) value /= static_cast<double>(counts[c]);
  }
  *centres = std::move(sums);
  return status::kOk;
}

int Kmeans::KmeansClustering(const VectorList& featureValues, unsigned nCluster, std::vector<int>& clusterLabels,
                             VectorList& clusterCenters, double epsilon, int maxIter, int nTrials) const {
  const size_t n = featureValues.size();
  if (n == 0) return Refuse("Kmeans::KmeansClustering number of data is zero");
  if (nCluster == 0 || featureValues[0].empty())
    return Refuse("Kmeans::KmeansClustering feature dimension is zero or nCluster is zero");
  if (n < nCluster) return Refuse("Kmeans::KmeansClustering numData less than nCluster");
  for (const Vector& v : featureValues)
    if (v.size() != featureValues[0].size())
      return Refuse("Kmeans::KmeansClustering feature dimensions differ");

  // Seeded once for all trials: an engine made inside the loop would give each trial the same
  // start.
  Random random(0);
  std::vector<int> labels(n, 0);
  double best = std::numeric_limits<double>::max();
  for (int trial = 0; trial < nTrials; ++trial) {
    VectorList centres;
    // The status codes of the helpers are not read in this loop because the checks above already
    // meet their conditions.
    InitClusterCenters(featureValues, nCluster, &centres, random);
    // k is wider than int so that it can still exceed a maxIter of INT_MAX.
    for (long long k = 1;; ++k) {
      AssignClusterLabels(featureValues, centres, &labels);
      const VectorList previous = centres;
      UpdateClusterCenters(featureValues, labels, &centres, random);
      double shift = 0.0;
      for (size_t c = 0; c < centres.size(); ++c) shift += GetPointVar(centres[c], previous[c]);
      // shift is a sum of distances but is compared with the square of epsilon: 0.001 stops below
      // 0.000001. The test follows a full round, so maxIter 500 allows up to 501 rounds and 0
      // still allows one.
      if (shift < epsilon * epsilon || k > maxIter) break;
    }
    const double v = GetKmeansVar(featureValues, labels, centres);
    // The first of equally good trials stays. An infinite or NaN score fails the comparison and
    // leaves the outputs alone.
    if (v < best) {
      clusterLabels = labels;
      clusterCenters = centres;
      best = v;
    }
  }
  return status::kOk;
}

}  // namespace tavri
