// k-means clustering of double feature vectors (Lloyd's iteration from
// several random starts; the most compact result wins).
#pragma once

#include <random>
#include <vector>

namespace tavri {

class Kmeans {
 public:
  using Vector = std::vector<double>;
  using VectorList = std::vector<Vector>;
  // Every call draws from its own engine seeded with 0, so a call is
  // deterministic and the process-wide rand() state is never touched.
  using Random = std::mt19937;

  // 0, or -10000 (outputs untouched, message on standard error) when there is
  // no data, no cluster, an empty or unequal vector dimension, or fewer vectors
  // than clusters. The outputs are written only when a trial produced a result.
  int KmeansClustering(const VectorList& featureValues, unsigned nCluster, std::vector<int>& clusterLabels,
                       VectorList& clusterCenters, double epsilon, int maxIter, int nTrials) const;

  // Euclidean distance; +infinity when the lengths differ.
  double GetPointVar(const Vector& a, const Vector& b) const;
  // Sum of the distances of the vectors to the centres of their labels;
  // +infinity when the labels do not fit the vectors and centres.
  double GetKmeansVar(const VectorList& featureValues, const std::vector<int>& clusterLabels,
                      const VectorList& clusterCenters) const;

  // nCluster distinct vectors drawn at random (random() mod n) as the centres.
  // -10000 when nCluster exceeds the number of vectors.
  int InitClusterCenters(const VectorList& featureValues, unsigned nCluster, VectorList* centres,
                         Random& random) const;
  // The nearest centre of every vector (the lowest index on equal distances).
  // -10000 when there is no centre.
  int AssignClusterLabels(const VectorList& featureValues, const VectorList& centres,
                          std::vector<int>* labels) const;
  // Each centre becomes the mean of its members; a centre without members
  // becomes the vector at random() mod n. -10000 when the labels do not fit.
  int UpdateClusterCenters(const VectorList& featureValues, const std::vector<int>& labels,
                           VectorList* centres, Random& random) const;
};

}  // namespace tavri
