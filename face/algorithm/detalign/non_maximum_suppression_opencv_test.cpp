// Intersection-over-union suppression against OpenCV's dnn::NMSBoxes: the
// boxes our groups start from are the boxes OpenCV keeps.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "face/algorithm/detalign/non_maximum_suppression.h"

namespace tavri {
namespace face {
namespace {

TEST(NmsBoxSetAgainstOpenCv, IntersectionOverUnionKeepsWhatNmsBoxesKeeps) {
  std::mt19937 random(20261226);
  // Thresholds in eighths: an intersection over union of boxes up to 120
  // pixels wide is either equal to one of them or at least 1 / 230400 away,
  // far beyond OpenCV's single-precision rounding of the ratio.
  const float overlaps[] = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.75f};
  std::uniform_int_distribution<int> count(1, 40), corner(0, 200), side(1, 120), level(1, 12),
      pick(0, 5);
  int ties = 0, suppressed = 0;
  for (int c = 0; c < 5000; ++c) {
    const int n = count(random);
    const float overlap = overlaps[pick(random)];
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    NmsBoxSet set;
    for (int i = 0; i < n; ++i) {
      const cv::Rect box(corner(random), corner(random), side(random), side(random));
      // Few score levels, all exact in float: many equal scores.
      const float score = float(level(random)) / 4.0f;
      boxes.push_back(box);
      scores.push_back(score);
      set.mBoxes.push_back({Rect(box.x, box.y, unsigned(box.width), unsigned(box.height)),
                            double(score), i});
    }
    std::vector<int> kept;
    cv::dnn::NMSBoxes(boxes, scores, 0.0f, overlap, kept);

    NmsParam param;
    param.mMode = NmsParam::kModeIoU;
    param.mOverlap = overlap;
    std::vector<NmsBox> groups;
    ASSERT_EQ(set.Cluster(param, &groups), 0);
    std::vector<int> ours;
    for (const NmsBox& g : groups) ours.push_back(g.mIndex);
    ASSERT_EQ(ours, kept) << "case " << c << ", " << n << " boxes, overlap " << overlap;

    for (size_t i = 1; i < groups.size(); ++i) ties += groups[i].mScore == groups[i - 1].mScore;
    suppressed += n - int(kept.size());
  }
  // The cases exercise equal scores and actual suppression.
  EXPECT_GT(ties, 1000);
  EXPECT_GT(suppressed, 10000);
}

}  // namespace
}  // namespace face
}  // namespace tavri
