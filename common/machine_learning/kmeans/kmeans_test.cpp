/*
 * Checks the clustering on small data sets whose answer is known by hand, then its refusals and
 * the contracts of the single helpers. Most clustering tests go through Cluster, which fixes the
 * stopping rule. Cluster numbers depend on the random draw, so expected centres are looked up
 * through the labels instead of by position.
 */
#include "common/machine_learning/kmeans/kmeans.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "common/utility/status.h"

namespace tavri {
namespace {

using VectorList = Kmeans::VectorList;

struct Result {
  int code;
  std::vector<int> labels;
  VectorList centres;
};

// Shifts below 0.001 squared end a trial, or the limit of 500; labels and centres stay empty when
// the call is refused.
Result Cluster(const VectorList& data, unsigned k, int trials = 10) {
  Result r;
  r.code = Kmeans().KmeansClustering(data, k, r.labels, r.centres, 0.001, 500, trials);
  return r;
}

TEST(Kmeans, TwoPairsGiveTheirMeans) {
  const Result r = Cluster({{0}, {1}, {10}, {11}}, 2);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.centres.size(), 2u);
  ASSERT_EQ(r.labels.size(), 4u);
  EXPECT_EQ(r.labels[0], r.labels[1]);
  EXPECT_EQ(r.labels[2], r.labels[3]);
  EXPECT_NE(r.labels[0], r.labels[2]);
  // The means (0 + 1) / 2 and (10 + 11) / 2 are exact in binary, so exact comparison works.
  EXPECT_EQ(r.centres[r.labels[0]], (std::vector<double>{0.5}));
  EXPECT_EQ(r.centres[r.labels[2]], (std::vector<double>{10.5}));
}

TEST(Kmeans, IdenticalCallsGiveIdenticalResults) {
  VectorList data;
  for (int i = 0; i < 40; ++i) data.push_back({double((i * 37) % 17), double((i * 11) % 7)});
  const Result a = Cluster(data, 3);
  const Result b = Cluster(data, 3);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.centres, b.centres);
}

TEST(Kmeans, LeavesTheProcessRandomSequenceAlone) {
  std::srand(1234);
  const int first = std::rand(), second = std::rand();
  std::srand(1234);
  EXPECT_EQ(std::rand(), first);
  ASSERT_EQ(Cluster({{0}, {1}, {10}, {11}, {5}}, 2).code, 0);
  // Matches only if the clustering neither drew from rand() nor reseeded it between the two calls.
  EXPECT_EQ(std::rand(), second);
}

// Three distinct draws from three vectors make each vector its own centre with one member, so
// dividing by 1 returns it exactly.
TEST(Kmeans, AsManyClustersAsVectorsHasNoSpread) {
  const VectorList data = {{1, 2}, {3, 4}, {-5, 6}};
  const Result r = Cluster(data, 3);
  ASSERT_EQ(r.code, 0);
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(r.centres[r.labels[i]], data[i]);
  EXPECT_EQ(Kmeans().GetKmeansVar(data, r.labels, r.centres), 0.0);
}

TEST(Kmeans, ZeroTrialsLeaveTheOutputs) {
  std::vector<int> labels = {9};
  VectorList centres = {{4.0}};
  EXPECT_EQ(Kmeans().KmeansClustering({{0}, {1}}, 1, labels, centres, 0.001, 500, 0), 0);
  EXPECT_EQ(labels, (std::vector<int>{9}));
  EXPECT_EQ(centres, (VectorList{{4.0}}));
}

TEST(Kmeans, UnusableInputIsRefused) {
  struct Case {
    VectorList data;
    unsigned k;
    const char* message;
  };
  // The messages pin the order of the checks. The last case has as many vectors as clusters, so it
  // passes the count check and reaches the dimension check.
  const Case cases[] = {
      {{}, 1, "Kmeans::KmeansClustering number of data is zero"},
      {{{1}}, 0, "Kmeans::KmeansClustering feature dimension is zero or nCluster is zero"},
      {{{}, {}}, 1, "Kmeans::KmeansClustering feature dimension is zero or nCluster is zero"},
      {{{1}, {2}, {3}}, 4, "Kmeans::KmeansClustering numData less than nCluster"},
      {{{1, 2}, {3}}, 1, "Kmeans::KmeansClustering feature dimensions differ"},
      {{{1}, {3, 4}}, 2, "Kmeans::KmeansClustering feature dimensions differ"},
  };
  for (const Case& c : cases) {
    std::vector<int> labels = {7};
    VectorList centres = {{7.0}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Kmeans().KmeansClustering(c.data, c.k, labels, centres, 0.001, 500, 10),
              status::kInvalidInput);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    EXPECT_EQ(labels, (std::vector<int>{7}));
    EXPECT_EQ(centres, (VectorList{{7.0}}));
  }
}

TEST(Kmeans, HelperContracts) {
  const Kmeans km;
  EXPECT_EQ(km.GetPointVar({0, 0}, {3, 4}), 5.0);
  EXPECT_EQ(km.GetPointVar({0, 0}, {3}), std::numeric_limits<double>::infinity());
  const VectorList data = {{0}, {2}};
  // The distances |0 - 1| and |2 - 1| add up to 2. The next three calls fail on a label past the
  // last centre, a missing label and a negative label.
  EXPECT_EQ(km.GetKmeansVar(data, {0, 0}, {{1}}), 2.0);
  EXPECT_EQ(km.GetKmeansVar(data, {0, 1}, {{1}}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(km.GetKmeansVar(data, {0}, {{1}}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(km.GetKmeansVar(data, {-1, 0}, {{1}}), std::numeric_limits<double>::infinity());

  Kmeans::Random random(0);
  VectorList centres;
  EXPECT_EQ(km.InitClusterCenters(data, 3, &centres, random), status::kInvalidInput);
  ASSERT_EQ(km.InitClusterCenters(data, 2, &centres, random), 0);
  EXPECT_EQ(centres.size(), 2u);
  // Holds because the two data vectors differ and no index is drawn twice.
  EXPECT_NE(centres[0], centres[1]);

  std::vector<int> labels;
  EXPECT_EQ(km.AssignClusterLabels(data, {}, &labels), status::kInvalidInput);
  ASSERT_EQ(km.AssignClusterLabels({{1}}, {{0}, {2}}, &labels), 0);
  EXPECT_EQ(labels, (std::vector<int>{0}));  // equal distances: the lower index

  centres = {{0}, {5}};
  EXPECT_EQ(km.UpdateClusterCenters(data, {0, 2}, &centres, random), status::kInvalidInput);
  EXPECT_EQ(km.UpdateClusterCenters(data, {0}, &centres, random), status::kInvalidInput);
  ASSERT_EQ(km.UpdateClusterCenters(data, {0, 0}, &centres, random), 0);
  // Both vectors carry label 0, so centre 0 becomes (0 + 2) / 2 = 1 and centre 1 is left without
  // members.
  EXPECT_EQ(centres[0], (std::vector<double>{1.0}));
  EXPECT_TRUE(centres[1] == data[0] || centres[1] == data[1]);  // no member: a data vector
}

}  // namespace
}  // namespace tavri
