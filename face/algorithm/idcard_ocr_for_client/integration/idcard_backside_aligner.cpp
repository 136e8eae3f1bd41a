/*
 * Finds the validity dates on a detected card back and cuts one crop for each character. Align
 * works in a crop of the card's lower part: it picks a binarization level from the connected
 * components, groups the boxes by height, splits them into rows by k-means and takes the lower of
 * the two best rows as the date row. The white gap after the row's leading text and the row's last
 * box anchor the first and last digit, and PlaceDateBoxes spreads a fixed layout between them. The
 * row above then yields the strip for the issuing authority.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_aligner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "common/image/image_utility.h"
#include "common/machine_learning/kmeans/kmeans.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace {

using face::module::EffectiveDateResult;
using face::module::IdcardOcrResult;

constexpr double kDegree = kPi / 180.0;
// FindWhiteSpace returns kOk without writing its output when no gap qualifies, so the caller
// presets this value and compares afterwards.
constexpr int kNoWhiteSpace = INT_MIN;

// A row of boxes as (x, box), ordered by x, then y.
using RowBoxes = std::vector<std::pair<int, Rect>>;

// Later steps take the first, the last and the sixth box by index, so rows must be sorted before
// use. The y tie-break keeps the order of boxes with equal x defined.
void SortRow(RowBoxes* row) {
  std::sort(row->begin(), row->end(), [](const std::pair<int, Rect>& a, const std::pair<int, Rect>& b) {
    return a.first < b.first || (a.first == b.first && a.second.y < b.second.y);
  });
}

Rect RectAt(const Point2Df& centre, double width, double height) {
  const Point2Di c{RoundHalfAwayFromZero(centre.x), RoundHalfAwayFromZero(centre.y)};
  return Rect(ClampToUnsigned(RoundHalfAwayFromZero(width)), ClampToUnsigned(RoundHalfAwayFromZero(height)), c);
}

// The box of largest intersection with p (the first on ties) and that area.
size_t LargestIntersection(const Rect& p, const std::vector<Rect>& boxes, unsigned* area) {
  // The list size stands for "none". The first box is taken even with area 0, so a non-empty list
  // yields a valid index although nothing overlaps, and callers have to look at the area too.
  size_t best = boxes.size();
  *area = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const unsigned a = p.GetIntersectionArea(boxes[i]);
    if (best == boxes.size() || a > *area) best = i, *area = a;
  }
  return best;
}

// Height groups of the boxes, in order of opening.
std::vector<HeightGroup> GroupByHeight(const std::vector<Rect>& boxes) {
  // A box joins the group whose mean height is relatively closest, if the difference is under 25%,
  // and otherwise opens a new one. With a group of one box at 20, a height of 24 joins (0.2) and
  // moves the mean to 22. A height of 16 then differs by 0.27 and opens a second group. The result
  // thus depends on the order of the boxes.
  std::vector<HeightGroup> groups;
  for (const Rect& box : boxes) {
    const double h = box.height;
    size_t best = groups.size();
    double bestRatio = 0.0;
    for (size_t g = 0; g < groups.size(); ++g) {
      const double m = groups[g].meanHeight;
      const double ratio = std::fabs(m - h) / m;
      if (best == groups.size() || ratio < bestRatio) best = g, bestRatio = ratio;
    }
    if (best != groups.size() && bestRatio < 0.25) {
      HeightGroup& group = groups[best];
      const double n = double(group.boxes.size());
      group.meanHeight = (h + n * group.meanHeight) / (n + 1.0);
      group.boxes.push_back(box);
    } else {
      groups.push_back(HeightGroup{h, {box}});
    }
  }
  return groups;
}

// Ties go to the group opened first. An empty list also returns 0, so the caller must check that
// there are groups.
size_t LargestGroup(const std::vector<HeightGroup>& groups) {
  size_t best = 0;
  for (size_t g = 1; g < groups.size(); ++g) {
    if (groups[g].boxes.size() > groups[best].boxes.size()) best = g;
  }
  return best;
}

}  // namespace

int IdcardBacksideAligner::Init(const JsonConfigHelper& config) {
  return CatchJsonErrors([&] {
    std::string commonPath;
    int c = config.GetString("common_path", &commonPath);
    if (c != 0) return c;
    JsonConfigHelper param;
    // "enable_debug" may be left out and defaults to false, while "klist" is read without such a
    // check and is therefore required.
    if (config.HasKey("param")) param.SetRoot(config.GetRoot()["param"]);
    bool debug = false;
    if (param.HasKey("enable_debug") && (c = param.GetBool("enable_debug", &debug)) != 0) return c;
    std::vector<double> levels;
    if ((c = param.GetDoubleArray("klist", &levels)) != 0) return c;
    // Members are set only after each read has succeeded, so a failed Init leaves the earlier
    // settings in place.
    mEnableDebug = debug;
    mKList = std::move(levels);
    return status::kOk;
  });
}

// The outputs run in parallel: index i describes the same component in each. Align treats value 0
// as ink.
int IdcardBacksideAligner::GetConnectedComponents(const ImageBaseCImg<unsigned char>& binary, int minSize,
                                                  std::vector<Rect>* rects, std::vector<int>* values,
                                                  std::vector<std::vector<Point2Di>>* pixels) {
  return FloodFill::GetImageFloodFill(binary, minSize, 0, rects, values, pixels, true);
}

void IdcardBacksideAligner::MergeOverlappingBoxes(const std::vector<Rect>& in, std::vector<Rect>* out) {
  // Working on a copy lets the caller pass the same vector as input and output.
  std::vector<Rect> boxes = in;
  std::vector<bool> absorbed(boxes.size(), false);
  // One row is added above and below, so boxes that touch or have one blank row between them count
  // as overlapping and a broken character becomes whole. The width is not grown, which keeps
  // side-by-side characters apart.
  const auto grown = [](const Rect& r) {
    return Rect(r.x, ClampToInt(int64_t(r.y) - 1), r.width,
                ClampToUnsigned(int64_t(r.height) + 2));
  };
  for (int pass = 0; pass < 5; ++pass) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (absorbed[i]) continue;
      // Computed before the inner loop, so what a union newly reaches is not seen until a later
      // pass. Hence the repetition, limited to five passes.
      const Rect gi = grown(boxes[i]);
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (absorbed[j]) continue;
        if (gi.GetIntersectionArea(grown(boxes[j])) == 0) continue;
        boxes[i] = boxes[i].GetUnion(boxes[j]);
        absorbed[j] = true;
      }
    }
  }
  out->clear();
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!absorbed[i]) out->push_back(boxes[i]);
  }
}

// Looks for a wide empty column range with text on both sides. The binary image supplies only the
// width and the channel check; the evidence comes from the boxes.
int IdcardBacksideAligner::FindWhiteSpace(const ImageBaseCImg<unsigned char>& binary, const std::vector<Rect>& boxes,
                                          int* x, int weight, double height) {
  if (x == nullptr) return status::kInvalidValue;
  if (binary.GetChannels() != 1) return status::kWrongChannelCount;
  const int width = int(binary.GetWidth());
  if (width < 100) return status::kImageTooNarrow;
  if (boxes.empty()) return status::kDataMissing;
  std::vector<int> columns(size_t(width), 0);
  for (const Rect& box : boxes) {
    // Each box counts for its own columns plus a fifth of the height on either side. This closes
    // the small gaps between neighbouring characters and leaves the wide one.
    const int from = std::max(0, TruncateToInt(box.x - height / 5));
    const int to = std::min(width, TruncateToInt(box.x + double(box.width) + height / 5));
    for (int c = from; c < to; ++c) ++columns[size_t(c)];
  }
  // The window width, forced odd: a height of 40 gives 24 | 1 = 25. The image must then be wider
  // than 9 * 25 = 225 columns.
  const int e = RoundHalfAwayFromZero(0.6 * height) | 1;
  if (int64_t(9) * e >= width) return status::kDataMissing;
  // Prefix sums: the window sums are differences.
  std::vector<int64_t> prefix(size_t(width) + 1, 0);
  for (int c = 0; c < width; ++c) prefix[size_t(c) + 1] = prefix[size_t(c)] + columns[size_t(c)];
  // Three adjacent windows of width e. The middle one is contained in the total, so with weight 5
  // the result is both flanks minus four times the middle: positive where the flanks hold text and
  // the middle is nearly empty.
  const auto G = [&](int j) {
    const int64_t all = prefix[size_t(j) + 3 * e] - prefix[size_t(j)];
    const int64_t middle = prefix[size_t(j) + 2 * e] - prefix[size_t(j) + e];
    return all - int64_t(weight) * middle;
  };

  int64_t z = INT64_MAX, z2 = INT64_MIN;
  for (const Rect& box : boxes) {
    z = std::min<int64_t>(z, box.x);
    z2 = std::max<int64_t>(z2, int64_t(box.x) + box.width);
  }
  // The search covers part of the left half of the text. Boxes from 100 to 500 give stop = 300 and
  // start = 100 + 0.15 * 200 = 130.
  const int stop = TruncateToInt(z2 - 0.5 * double(z2 - z));
  const int start = TruncateToInt(z + 0.15 * double(stop - z));
  if (start >= stop) return status::kDataMissing;

  // Blocks of G > 0 that end inside the range: (sum, centre).
  std::vector<std::pair<int64_t, int>> blocks;
  // G(j) reads the prefix sums up to j + 3e, so j may not go beyond width - 3e.
  const int end = std::min(stop, width - 3 * e + 1);
  int first = -1;
  int64_t sum = 0;
  for (int j = std::max(start, 0); j < end; ++j) {
    const int64_t g = G(j);
    if (g > 0) {
      if (first < 0) first = j, sum = 0;
      sum += g;
    } else if (first >= 0) {
      blocks.push_back({sum, (first + j - 1) / 2});
      first = -1;
    }
  }
  if (blocks.empty()) {
    TAVRI_LOG(kLogWarning) << "no block found!";
    return status::kOk;
  }
  // Sorting by sum, then centre, puts the strongest block last, the rightmost on ties. Block
  // centres refer to the left edge of the triple window, so half its width is added: 37 + 150 =
  // 187 for e = 25 and a centre of 150.
  std::sort(blocks.begin(), blocks.end());
  *x = 3 * e / 2 + blocks.back().second;
  return status::kOk;
}

int IdcardBacksideAligner::PlaceDateBoxes(const Point2Df& start, const Point2Df& end, std::vector<Rect>* boxes,
                                          bool longTerm, double height) {
  if (boxes == nullptr) return status::kInvalidValue;
  // The distance from first to last digit centre in digit pitches. Two dates span 18.3; a
  // long-term card has only the start date to measure, whose last digit lies at 8.0. Centres 366
  // pixels apart thus give a pitch of 20 for two dates.
  const double units = longTerm ? 8.0 : 18.3;
  const double e = (end.x - start.x) / units;
  // Written as a negation so that NaN is refused too, along with an end to the left of the start
  // or a pitch under three pixels.
  if (!(e >= 3.0)) return status::kDateCharsNotFound;
  const double b = (end.y - start.y) / units;
  // Moves from the first digit's centre to the top left corner of its box. The offsets below count
  // from there, with b carrying the remaining slope from digit to digit.
  const double gx = start.x - 0.5 * e, gy = start.y - 0.5 * height;
  const unsigned h = ClampToUnsigned(RoundHalfAwayFromZero(height));
  // The start year's four boxes are cut down to whole pixels and the others rounded: a pitch of
  // 20.6 gives widths of 20 and 21.
  const unsigned narrow = TruncateToUnsigned(e), wide = ClampToUnsigned(RoundHalfAwayFromZero(e));
  const auto at = [&](double u, unsigned width) {
    boxes->push_back(Rect(RoundHalfAwayFromZero(gx + e * u), RoundHalfAwayFromZero(gy + b * u), width, h));
  };
  boxes->clear();
  // Offsets in pitches: year, month and day are set off by extra half pitches for the separators,
  // and the second date begins at 10.3, where a long-term card has its mark.
  for (const double u : {0.0, 1.0, 2.0, 3.0}) at(u, narrow);
  for (const double u : {4.5, 5.5, 7.0, 8.0}) at(u, wide);
  if (longTerm) {
    at(10.3, wide);
  } else {
    for (const double u : {10.3, 11.3, 12.3, 13.3, 14.8, 15.8, 17.3, 18.3}) at(u, wide);
  }
  return status::kOk;
}

// Rotates the four corners and returns the upright box around them, so a tilted box comes out
// larger than it went in. The input is read completely before the output is written.
int IdcardBacksideAligner::RotateRectBounds(const Rect& in, Rect* out, double angle, double cx, double cy) {
  if (out == nullptr) return status::kInvalidValue;
  const double right = double(in.x) + in.width, bottom = double(in.y) + in.height;
  std::vector<Point2Df> corners = {{double(in.x), double(in.y)}, {right, double(in.y)}, {double(in.x), bottom},
                                   {right, bottom}};
  for (Point2Df& p : corners) p.Rotate(angle, cx, cy);
  *out = Rect(corners);
  return status::kOk;
}

IdcardBacksideAligner::LevelUse IdcardBacksideAligner::ClassifyLevel(int noiseCount, int groupCount,
                                                                    int largestRowSize) {
  // Few specks, few height groups and a large main group end the search. The looser second test
  // ignores specks, because Align weighs them later when it compares candidates.
  if (noiseCount < 15 && groupCount < 5 && largestRowSize > 30) return LevelUse::kTakenAtOnce;
  if (groupCount < 6 && largestRowSize > 20) return LevelUse::kCandidate;
  return LevelUse::kDropped;
}

int IdcardBacksideAligner::Align(const ImageBaseCImg<unsigned char>& frame, IdcardOcrResult* ocr) const {
  if (ocr == nullptr) return status::kInvalidInput;
  if (!ocr->backside.found) return status::kInvalidValue;
  const Rect& B = ocr->backside.box;
  // The search region. A back-side box of 1000 x 600 at the origin gives x = 100, y = 360 and a
  // size of 900 x 270, reaching 30 pixels below the box. Later boxes are relative to this region,
  // not to the frame.
  const Rect R(TruncateToInt(B.x + 0.1 * B.width), TruncateToInt(B.y + 0.6 * B.height),
               TruncateToUnsigned(0.9 * B.width), TruncateToUnsigned(0.45 * B.height));

  // Grey crop and its window statistics.
  ImageBaseCImg<unsigned char> grey;
  int code;
  {
    ScopedTimer timer("2_CorrectOrientation");
    if ((code = frame.GetCrop(&grey, R)) != 0) return code;
    if ((code = grey.ConvertToGray()) != 0) return code;
  }
  const int W = int(grey.GetWidth()), H = int(grey.GetHeight());
  const int t = TruncateToInt(0.1 * H);
  ImageBinarization binarization(grey);
  {
    ScopedTimer timer("2_Binarization");
    if ((code = binarization.Binarization(t)) != 0) return code;
  }

  // Levels: the first clean one is taken at once, others kept as candidates.
  std::map<int, DateLevelRecord> records;
  int taken = -1;
  std::vector<Rect> merged;  // of the last level processed
  std::vector<Rect> rects;
  std::vector<int> values;
  std::vector<std::vector<Point2Di>> pixels;
  // The window for counting specks runs from the margin t down to mid-height: H = 270 gives t = 27
  // and 108 rows.
  const int noiseW = W - 2 * t, noiseH = TruncateToInt(0.5 * H - t);
  const double minHeight = std::max(7.0, H / 35.0);
  {
    ScopedTimer timer("2_Binarization2");
    for (size_t k = 0; k < mKList.size(); ++k) {
      DateLevelRecord record;
      {
        ScopedTimer levelTimer("3_Binarization2");
        if ((code = binarization.target(&record.binary, mKList[k])) != 0) return code;
      }
      ScopedTimer componentTimer("3_GetConnectedComponentRects");
      // A crop too small for this window skips the count and keeps the record's initial value.
      if (noiseW > 0 && noiseH > 0) {
        ImageBaseCImg<unsigned char> upper;
        if ((code = record.binary.GetCrop(&upper, t, t, unsigned(noiseW), unsigned(noiseH))) != 0) return code;
        ScopedTimer onlyTimer("3_OnlyGetConnectedComponentRects");
        if ((code = GetConnectedComponents(upper, 1, &rects, &values, &pixels)) != 0) return code;
        for (size_t i = 0; i < rects.size(); ++i) record.noiseCount += values[i] == 0 && pixels[i].size() < 6;
      }
      std::vector<Rect> candidates;
      {
        ScopedTimer forTimer("2_GetConnectedComponentRects_for");
        if ((code = GetConnectedComponents(record.binary, 1, &rects, &values, &pixels)) != 0) return code;
        for (size_t i = 0; i < rects.size(); ++i) {
          // Keeps ink components of more than 10 pixels that are narrower than 15% of the crop and
          // tall enough for text. Long lines and specks drop out before they can distort the
          // height groups.
          if (values[i] != 0 || pixels[i].size() <= 10) continue;
          if (rects[i].width < 0.15 * W && rects[i].height >= minHeight) candidates.push_back(rects[i]);
        }
      }
      // Merging precedes grouping so that a broken character is grouped by its full height and not
      // by those of its pieces.
      MergeOverlappingBoxes(candidates, &merged);
      record.groups = GroupByHeight(merged);
      const int groupCount = int(record.groups.size());
      if (groupCount > 0) {
        const HeightGroup& largest = record.groups[LargestGroup(record.groups)];
        // A main group under 1/15 of the crop height, 18 pixels for H = 270, counts as size 0,
        // which makes ClassifyLevel drop the level.
        record.largestRowSize = largest.meanHeight < H / 15.0 ? 0 : int(largest.boxes.size());
      }
      const LevelUse use = ClassifyLevel(record.noiseCount, groupCount, record.largestRowSize);
      if (use == LevelUse::kTakenAtOnce) {
        records[int(k)] = std::move(record);
        taken = int(k);
        break;
      }
      if (use == LevelUse::kCandidate) records[int(k)] = std::move(record);
    }
  }
  if (taken < 0) {
    int bestValue = 0;
    for (const auto& [index, record] : records) {
      // Every ten specks cost one box, up to ten. 40 boxes with 60 specks score 34 and lose to 36
      // boxes with 5 specks. Ties keep the lower level index.
      const int value = record.largestRowSize - std::min(record.noiseCount / 10, 10);
      if (taken < 0 || value > bestValue) taken = index, bestValue = value;
    }
  }
  if (taken < 0) {
    TAVRI_LOG(kLogWarning) << "can not find suitable binarization!";
    return status::kDateCharsNotFound;
  }
  const DateLevelRecord& level = records[taken];

  // Word boxes: the groups near the tallest well-filled height.
  std::vector<Rect> words;
  double hStar = 0.0;
  {
    ScopedTimer timer("2_process0");
    // Only groups with at least 75% of the largest count may set the height. For 20 boxes at 18,
    // 16 at 22 and 3 at 60, the height is 22. The group at 18 differs by 0.18 and is included, the
    // one at 60 is not.
    size_t maxN = 0;
    for (const HeightGroup& g : level.groups) maxN = std::max(maxN, g.boxes.size());
    for (const HeightGroup& g : level.groups) {
      if (double(g.boxes.size()) >= 0.75 * double(maxN)) hStar = std::max(hStar, g.meanHeight);
    }
    for (const HeightGroup& g : level.groups) {
      if (std::fabs(g.meanHeight - hStar) / hStar <= 0.3) words.insert(words.end(), g.boxes.begin(), g.boxes.end());
    }
  }
  if (words.size() < 10) {
    TAVRI_LOG(kLogWarning) << "too few words (" << words.size() << ") detected, skipped.";
    return status::kDateCharsNotFound;
  }

  // Rows by k-means over the vertical centres.
  std::vector<int> labels;
  Kmeans::VectorList centres;
  {
    ScopedTimer timer("2_kmeans");
    Kmeans::VectorList features;
    for (const Rect& word : words) features.push_back({double(word.GetCenter().y)});
    const Kmeans kmeans;
    std::vector<std::vector<int>> allLabels(6);
    std::vector<Kmeans::VectorList> allCentres(6);
    // D[k] is the largest vertical distance of a word from its row centre when split into k rows.
    double D[6] = {0, 0, 0, 0, 0, 0};
    for (unsigned k = 2; k <= 5; ++k) {
      if ((code = kmeans.KmeansClustering(features, k, allLabels[k], allCentres[k], 0.001, 500, 10)) != 0) {
        return code;
      }
      for (size_t i = 0; i < features.size(); ++i) {
        D[k] = std::max(D[k], std::fabs(allCentres[k][size_t(allLabels[k][i])][0] - features[i][0]));
      }
    }
    // Two rows suffice if no word lies 0.7 text heights or more from its centre. Otherwise the
    // first split that shrinks the distance more than fourfold wins: D[2] = 30 and D[3] = 5 give
    // 25 / 5 = 5, so K = 3. A D[k + 1] of 0 divides to infinity and is accepted. Without such a
    // drop K stays 2.
    unsigned K = 2;
    if (!(D[2] < 0.7 * hStar)) {
      for (unsigned k = 2; k <= 4; ++k) {
        if ((D[k] - D[k + 1]) / D[k + 1] > 3) {
          K = k + 1;
          break;
        }
      }
    }
    labels = allLabels[K];
    centres = allCentres[K];
  }

  // The two best rows: the lower is the date row.
  RowBoxes dateRow, rowAbove;
  {
    ScopedTimer timer("2_process");
    std::vector<double> scores(centres.size(), 0.0);
    for (const int label : labels) scores[size_t(label)] += 1.0;
    // The word count less a penalty for distance from mid-height: 18 words centred at 0.75 H score
    // 18 - 0.25 * 6 = 16.5.
    for (size_t c = 0; c < centres.size(); ++c) scores[c] -= std::fabs(centres[c][0] / H - 0.5) * 6;
    size_t first = 0;
    for (size_t c = 1; c < scores.size(); ++c) {
      if (scores[c] >= scores[first]) first = c;
    }
    size_t second = first == 0 ? 1 : 0;
    for (size_t c = 0; c < scores.size(); ++c) {
      if (c != first && scores[c] >= scores[second]) second = c;
    }
    size_t lower = first, upper = second;
    // Image y grows downwards, so the row with the larger centre is the lower one.
    if (centres[second][0] > centres[first][0]) std::swap(lower, upper);
    for (size_t i = 0; i < words.size(); ++i) {
      if (size_t(labels[i]) == lower) dateRow.push_back({words[i].x, words[i]});
      if (size_t(labels[i]) == upper) rowAbove.push_back({words[i].x, words[i]});
    }
    SortRow(&dateRow);
    SortRow(&rowAbove);
  }
  const size_t n = dateRow.size();
  // More than five boxes are required because the mean height below leaves out the five leftmost,
  // and its divisor n - 5 must not be zero.
  if (n <= 5) return status::kDateCharsNotFound;
  double hd = 0.0;
  for (size_t i = 5; i < n; ++i) hd += dateRow[i].second.height;
  hd /= double(n - 5);
  if (hd <= 10) TAVRI_LOG(kLogWarning) << "effective date number height less than 10!";

  int xw = kNoWhiteSpace;
  {
    ScopedTimer timer("2_FindXPositionOfFirstNumber");
    if ((code = FindWhiteSpace(level.binary, words, &xw, 5, 2 * hStar)) != 0) return code;
  }
  // Success is returned here before the date fields are filled, so callers need to check the found
  // flag as well as the code.
  if (xw == kNoWhiteSpace) {
    TAVRI_LOG(kLogWarning) << "can not find xPositionWhiteSpace";
    return status::kOk;
  }

  // First digit, trailing boxes and the line's angle.
  Point2Df first = dateRow[0].second.GetCenterF();
  size_t rowEnd = n;  // one past the row's last box
  double angle = 0.0;
  {
    ScopedTimer timer("2_process1");
    for (size_t i = 0; i < n; ++i) {
      if (dateRow[i].second.x > xw) {
        // The starting point for the angle is the first box right of the gap, unless that is the
        // row's last box, which would leave no line to measure.
        if (i + 1 < n) first = dateRow[i].second.GetCenterF();
        break;
      }
    }
    // Looks at up to three pairs from the right end and cuts off stray boxes: the row ends at the
    // first pair whose gap is under two heights and whose centres differ by under 0.6 heights. The
    // lower bound of 5 keeps the leading boxes out and the unsigned index from wrapping. If no
    // pair fits, the row keeps its full length.
    for (size_t i = n - 1; i >= std::max<size_t>(n - 3, 5); --i) {
      const Rect& a = dateRow[i - 1].second;
      const Rect& b = dateRow[i].second;
      const unsigned gap = unsigned(b.x - a.x - int(a.width));
      const double dy = std::fabs(b.GetCenterF().y - a.GetCenterF().y);
      if (gap < 2 * a.height && dy < 0.6 * a.height) {
        rowEnd = i + 1;
        break;
      }
    }
    const Point2Df last = dateRow[rowEnd - 1].second.GetCenterF();
    angle = std::atan2(last.y - first.y, last.x - first.x);
  }

  // The first-digit box and the long-term decision.
  const Rect& lastBox = dateRow[rowEnd - 1].second;
  const Point2Df firstBoxCentre = dateRow[0].second.GetCenterF();
  const Point2Df lastCentre = lastBox.GetCenterF();
  // A first estimate from proportions: the first date digit is expected 31% of the way from the
  // row's first to its last centre. Centres at x = 100 and 700 put it at 286.
  Rect P = RectAt({firstBoxCentre.x + 0.31 * (lastCentre.x - firstBoxCentre.x),
                   firstBoxCentre.y + 0.30 * (lastCentre.y - firstBoxCentre.y)},
                  0.7 * hd, hd);
  bool longTerm = false;
  {
    ScopedTimer timer("2_process1.0");
    Rect L1;
    for (const auto& item : dateRow) L1 = L1.GetUnion(item.second);
    unsigned inter = 0;
    LargestIntersection(P, merged, &inter);
    bool boxBeforeP = false;
    for (const auto& item : dateRow) boxBeforeP |= item.second.x >= xw && item.second.x <= P.x;
    // The estimate is doubted if the row is too tall for one line of digits, if it hits less than
    // 20% ink box area, or if a box already begins between the gap and an estimate close to it.
    const bool provisional = L1.height > 1.5 * hd || inter < 0.2 * double(P.GetArea64()) ||
                             (P.x - xw < 3 * hd && boxBeforeP);
    if (provisional) {
      const Rect* after = nullptr;
      for (const auto& item : dateRow) {
        if (item.second.x > xw && (after == nullptr || item.second.x < after->x)) after = &item.second;
      }
      const int64_t edge = after != nullptr ? after->x : int64_t(L1.x) + L1.width;
      // Restarts one pixel left of the first box after the gap, or at the row's right edge if
      // there is none. Only on this path can the card become long-term: with hd = 20, less than
      // 240 pixels must remain to the row's end.
      P.x = ClampToInt(std::max<int64_t>(0, edge - 1));
      P.y = after != nullptr ? after->y : dateRow[0].second.y;
      longTerm = lastBox.GetTopRight().x - P.x < 12 * hd;
    }
  }
  {
    ScopedTimer timer("2_process1.1");
    unsigned inter = 0;
    const size_t best = LargestIntersection(P, merged, &inter);
    if (best < merged.size()) {
      const double area = double(P.GetArea64());
      // Moves the estimate to the left edge of the box it overlaps most. Starting inside that box
      // requires 40% overlap, starting left of it only 20%.
      if ((inter > 0.4 * area && P.x > merged[best].x) || (inter > 0.2 * area && P.x < merged[best].x)) {
        P.x = merged[best].x;
      }
    }
    for (const Rect& box : merged) {
      // After the shift, the first box that matches well enough replaces the estimate, size
      // included.
      if (box.GetOverlapRatio(P) >= 0.6) {
        P = box;
        break;
      }
    }
  }

  // The last-digit box.
  Rect Q = longTerm && rowEnd >= 3 ? dateRow[rowEnd - 3].second : lastBox;
  // A box wider than tall is assumed to hold more than the last digit, so only its right part is
  // kept: 30 x 20 becomes 14 wide and moves 16 pixels to the right.
  if (Q.width > Q.height) {
    const unsigned width = ClampToUnsigned(RoundHalfAwayFromZero(0.7 * Q.height));
    Q.x = ClampToInt(int64_t(Q.x) + Q.width - width);
    Q.width = width;
  }

  // The date crop, turned level when the line is tilted.
  auto dateCrop = std::make_shared<ImageBaseCImg<unsigned char>>();
  Rect aboveLast = rowAbove.empty() ? Rect() : rowAbove.back().second;
  {
    ScopedTimer timer("2_process2");
    ImageBaseCImg<unsigned char> crop;
    // Cut from the frame again with the same region, so the boxes found in the grey crop apply
    // without conversion.
    if ((code = frame.GetCrop(&crop, R)) != 0) return code;
    const Point2Df centre = crop.GetRect().GetCenterF();
    if (std::fabs(angle) > 1.5 * kDegree) {
      const Point2Di pivot{int(crop.GetWidth() >> 1), int(crop.GetHeight() >> 1)};
      if ((code = crop.GetRotated(dateCrop.get(), pivot, crop.GetRect(), angle)) != 0) return code;
      // The boxes have to follow the turned image, or the character crops would miss the digits.
      // Passing copies keeps input and output separate.
      RotateRectBounds(Rect(P), &P, -angle, centre.x, centre.y);
      RotateRectBounds(Rect(Q), &Q, -angle, centre.x, centre.y);
      RotateRectBounds(Rect(aboveLast), &aboveLast, -angle, centre.x, centre.y);
    } else {
      dateCrop->Swap(crop);
    }
  }

  // Character boxes and crops.
  EffectiveDateResult& date = ocr->effectiveDate;
  {
    ScopedTimer timer("2_process3");
    std::vector<Rect> boxes;
    if ((code = PlaceDateBoxes(P.GetCenterF(), Q.GetCenterF(), &boxes, longTerm, hd)) != 0) return code;
    date.found = true;
    date.longTerm = longTerm;
    date.characterCrops = std::make_shared<std::vector<ImageBaseCImg<unsigned char>>>();
    date.characterBoxes.clear();
    for (Rect& box : boxes) {
      // Enlarges the box after placement so the crop has a margin around the digit: a height of 20
      // becomes 36. The stored boxes refer to the date crop, not to the frame.
      box.ScaleAroundCenter(1.8);
      date.characterBoxes.push_back(box);
      date.characterCrops->emplace_back();
      if ((code = dateCrop->GetCrop(&date.characterCrops->back(), box)) != 0) return code;
    }
  }

  // The row above: its baseline for the issuing-authority image.
  const Point2Df centre = dateCrop->GetRect().GetCenterF();
  std::vector<Point2Df> points;
  int leftOfGap = 0;
  for (const auto& item : rowAbove) {
    // Boxes right of the gap belong to the authority's name and are used for its line. Those to
    // the left are only counted.
    if (item.second.x > xw) {
      Point2Df p = item.second.GetCenterF();
      p.Rotate(-angle, centre.x, centre.y);
      points.push_back(p);
    } else {
      ++leftOfGap;
    }
  }
  // A line needs two points. The dates are already stored by now, so this still counts as success,
  // without an authority image.
  if (points.size() < 2) {
    TAVRI_LOG(kLogError) << "auth points less than 2!";
    return status::kOk;
  }
  std::vector<double> ys;
  for (const Point2Df& p : points) ys.push_back(p.y);
  std::sort(ys.begin(), ys.end());
  Line line;
  if ((code = FitLine(points, &line)) != 0) return code;
  ocr->authImage = std::make_shared<ImageBaseCImg<unsigned char>>(*dateCrop);
  ocr->authHeight = TruncateToInt(1.38 * hd);
  double y = ys.back();
  // By default the strip is centred on the lowest point. With at most five boxes left of the gap,
  // the fitted line decides instead, taken near a spot three digit heights above the first digit.
  if (leftOfGap <= 5) y = line.GetPerpendicularFoot({double(P.x), P.y - 3 * hd}).y;
  // Goes from the centre line to the strip's top edge: hd = 20 gives a height of 27 and a shift of
  // 13. Start and end share this y, so the strip is level.
  y -= ocr->authHeight / 2;
  ocr->authStart = {double(P.x), y};
  ocr->authEnd = {aboveLast.GetCenterF().x, y};
  ocr->authFound = true;
  return status::kOk;
}

}  // namespace tavri
