/*
 * Finds a card back by sliding a fixed window over an image pyramid and scoring HOG cells with two
 * linear machines per orientation. Init must succeed first; it fills the angles and both machine
 * lists, which share one index. DetectIdcardBackside resizes the image from coarse to fine, has
 * ScanOneScale collect windows on each level, maps them back to image pixels and keeps the best
 * score. ScanOneScale computes the features once per level and scores rows through RawScores, or
 * through WindowScore when there is no cell grid. Working buffers are members, so one object
 * serves one call at a time.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_detector.h"

#include <algorithm>
#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace {

// Every window must lie at least this much inside the level to be scored.
constexpr double kMinInsideShare = 0.8;
// Shrink factors down to scale_step - this still make a level.
constexpr double kScaleSlack = 1e-6;

// Stops at the first setting that fails and returns its code. Settings read before that are
// already written to *p, which is why Init passes a local copy and not mParam.
int ReadParam(const JsonConfigHelper& json, IdcardBacksideDetectorParam* p) {
  int c;
  if ((c = json.GetInt("hog_bin_size", &p->hogBinSize)) != 0) return c;
  if ((c = json.GetUInt("scan_rect_width", &p->scanRectWidth)) != 0) return c;
  if ((c = json.GetUInt("scan_rect_height", &p->scanRectHeight)) != 0) return c;
  if ((c = json.GetInt("max_scale_image_width", &p->maxScaleImageWidth)) != 0) return c;
  if ((c = json.GetInt("scan_step", &p->scanStep)) != 0) return c;
  if ((c = json.GetInt("scale_num_limit", &p->scaleNumLimit)) != 0) return c;
  if ((c = json.GetDouble("scale_step", &p->scaleStep)) != 0) return c;
  if ((c = json.GetDouble("second_model_scale", &p->secondModelScale)) != 0) return c;
  if ((c = json.GetDouble("detection_threshold", &p->detectionThreshold)) != 0) return c;
  if ((c = json.GetDouble("second_model_detection_threshold", &p->secondModelDetectionThreshold)) != 0) return c;
  return json.GetDouble("early_termination_threshold", &p->earlyTerminationThreshold);
}

// Settings with which the pyramid would not end or a window would have no cells.
bool IsUsable(const IdcardBacksideDetectorParam& p) {
  // A bin size of zero would divide by zero in the cell arithmetic, and a scan step of zero would
  // keep the window loops at the same position.
  if (p.hogBinSize < 1 || p.scanStep < 1) return false;
  // The shrink factor is divided by scaleStep after each level, so a value of 1 or less would
  // never bring it down to the end of the pyramid.
  if (!(std::isfinite(p.scaleStep) && p.scaleStep > 1.0)) return false;
  if (!(std::isfinite(p.secondModelScale) && p.secondModelScale > 0.0)) return false;
  // A window loses one bin on each side, so three bins per side leave at least one cell. The
  // product is taken in 64 bits so that a large bin size can't wrap.
  const uint64_t minSide = 3 * uint64_t(p.hogBinSize);
  return p.scanRectWidth >= minSide && p.scanRectHeight >= minSide;
}

}  // namespace

// Everything is read and checked into locals first, so a refused configuration leaves the previous
// settings and machines in place. The members change only once loading begins; a machine that
// fails to load ends Init with its code after the old ones are gone.
int IdcardBacksideDetector::Init(const Json::Value& config) {
  JsonConfigHelper json;
  json.SetRoot(config);
  return CatchJsonErrors([&] {
    std::string commonPath;
    int c = json.GetString("common_path", &commonPath);
    if (c != 0) return c;
    JsonConfigHelper param;
    if (json.HasKey("param")) param.SetRoot(json.GetRoot()["param"]);
    IdcardBacksideDetectorParam p;
    if ((c = ReadParam(param, &p)) != 0) return c;
    std::vector<int> angles;
    std::vector<std::string> mainPaths, secondaryPaths;
    if ((c = json.GetIntArray("model_angles_clockwise", &angles)) != 0) return c;
    if ((c = json.GetStringArray("main_model_paths", &mainPaths)) != 0) return c;
    if ((c = json.GetStringArray("secondary_model_paths", &secondaryPaths)) != 0) return c;
    // The path lists may be longer than the angle list, and the surplus is ignored. A shorter one
    // is refused because the loop below indexes both by angle.
    if (!IsUsable(p) || mainPaths.size() < angles.size() || secondaryPaths.size() < angles.size()) {
      TAVRI_LOG(kLogError) << "backside detector configuration refused";
      return status::kInvalidValue;
    }
    const int64_t b = p.hogBinSize;
    // Weights a machine must have: one feature vector per inner cell. A 160 x 104 window with bins
    // of 8 has 18 x 11 = 198 cells. For 90 and 270 degrees the sides swap, which leaves the
    // product the same, so one length fits all orientations.
    const int64_t expected = (int64_t(p.scanRectWidth) - 2 * b) / b * ((int64_t(p.scanRectHeight) - 2 * b) / b) *
                             HogFeatureExtractor<double>::kFeatureLength;
    mParam = p;
    mAngles.clear();
    mMainMachines.clear();
    mSecondaryMachines.clear();
    for (size_t i = 0; i < angles.size(); ++i) {
      for (const std::string* path : {&mainPaths[i], &secondaryPaths[i]}) {
        auto machine = std::make_shared<SVMPredictor>();
        // The two strings are joined without a separator, so common_path has to end with one or
        // the model path has to begin with one.
        if ((c = machine->Load(commonPath + *path)) != 0) return c;
        // RawScores walks the weights by cell position without a bounds check and the sign rule
        // reads the first label, so both conditions must hold before a machine is kept.
        if (machine->GetDimension() != expected || machine->GetLabels().empty()) {
          TAVRI_LOG(kLogError) << "backside machine " << *path << " has " << machine->GetDimension()
                               << " weights, " << expected << " expected";
          return status::kSvmModelUnreadable;
        }
        (path == &mainPaths[i] ? mMainMachines : mSecondaryMachines).push_back(machine);
      }
      // Added after both machines, so each listed angle has its pair at the same index.
      mAngles.push_back(angles[i]);
    }
    return status::kOk;
  });
}

// Returns the highest-scoring window in pixels of the given image, its score and its angle. The
// box covers the scan window without its border bins. When nothing is found, out->found is false
// and the other fields keep their old values.
int IdcardBacksideDetector::DetectIdcardBackside(const ImageBaseCImg<unsigned char>& image,
                                                 IdcardBacksideDetection* out, bool limitScaleWidth,
                                                 bool scanAllAngles) {
  if (out == nullptr) return status::kInvalidInput;
  out->found = false;
  const double W = image.GetWidth(), H = image.GetHeight();
  const double sw = mParam.scanRectWidth, sh = mParam.scanRectHeight;
  // Init accepts no side below three bins, so a zero side means it has not succeeded yet.
  if (sw == 0.0 || sh == 0.0) return status::kNotInitialized;
  // m is the number of image pixels per level pixel. It starts where the image just holds one
  // window: 640 x 404 with a 160 x 104 window gives min(4, 3.885) = 3.885 and a first level of 165
  // x 104.
  double m = std::min(W / sw, H / sh);
  // Lying windows have swapped sides and may fit at a coarser level. The larger factor starts the
  // pyramid there, and upright windows that stick out too far are dropped by the inside share.
  if (scanAllAngles) m = std::max(m, std::min(W / sh, H / sw));
  if (!(m > 0.0)) return status::kInvalidInput;
  // For ScanOneScale an empty list means every loaded angle, not none.
  const std::vector<int> wanted = scanAllAngles ? std::vector<int>{} : std::vector<int>{0};

  mBoxes.clear();
  mScores.clear();
  mCandidateAngles.clear();
  int w = RoundHalfAwayFromZero(W / m), h = RoundHalfAwayFromZero(H / m);
  int k = 0;
  // Runs while m is at least scaleStep: from 3.885 with a step of 1.2 that makes seven levels, the
  // last at 1.301. A scaleNumLimit of 0 allows no level, and a negative one is never reached, so
  // it sets no limit.
  while (m - mParam.scaleStep >= -kScaleSlack && !(limitScaleWidth && w >= mParam.maxScaleImageWidth) &&
         k != mParam.scaleNumLimit) {
    ++k;
    // Each level is resized from the full image, not from the level before, so resampling losses
    // don't add up.
    int code = image.GetResized(unsigned(w), unsigned(h), &mLevel, 0);
    if (code != 0) return code;
    StartTimer("backside1");
    code = ScanOneScale(mLevel, &mLevelBoxes, &mLevelScores, &mLevelAngles, wanted);
    StopTimer("backside1");
    if (code != 0) return code;
    bool stop = false;
    for (size_t i = 0; i < mLevelBoxes.size(); ++i) {
      const Rect& box = mLevelBoxes[i];
      mBoxes.push_back(Rect(TruncateToInt(box.x * m), TruncateToInt(box.y * m), TruncateToUnsigned(box.width * m),
                            TruncateToUnsigned(box.height * m)));
      mScores.push_back(mLevelScores[i]);
      mCandidateAngles.push_back(mLevelAngles[i]);
      // Ends the pyramid only after the whole level is taken over, so a better window later on the
      // same level can still win. The score may come from either machine.
      if (mLevelScores[i] > mParam.earlyTerminationThreshold) stop = true;
    }
    if (stop) break;
    m /= mParam.scaleStep;
    w = RoundHalfAwayFromZero(W / m);
    h = RoundHalfAwayFromZero(H / m);
  }

  size_t best = mScores.size();
  for (size_t i = 0; i < mScores.size(); ++i) {
    // With >= a tie goes to the later candidate, that is the finer level or the later scan
    // position. Changing the scan order therefore changes results.
    if (best == mScores.size() || mScores[i] >= mScores[best]) best = i;
  }
  if (best == mScores.size()) return status::kCardBackNotFound;
  out->found = true;
  out->box = mBoxes[best];
  out->score = mScores[best];
  out->angle = mCandidateAngles[best];
  return status::kOk;
}

int IdcardBacksideDetector::WindowScore(const Rect& window, const SVMPredictor& machine, double* score) const {
  double raw = 0.0;
  const int code = mHog.GetWindowScore(window, machine.GetWeights(), &raw, false);
  if (code != 0) return code;
  *score = raw - machine.GetRho();
  // Turns the sign when the first label is not positive, so that a higher score favours the
  // positive label whichever label the machine lists first. ScanOneScale repeats this rule for its
  // batched scores, and the two must agree.
  if (machine.GetLabels()[0] <= 0) *score = -*score;
  return status::kOk;
}

// Writes plain weighted sums for count windows of one row; the caller still has to subtract rho
// and apply the sign. Ten windows run as batches of 4, 4 and 2.
void IdcardBacksideDetector::RawScores(const int* cellX, int count, int cellY, int cellsAcross, int cellsDown,
                                       const SVMPredictor& main, const SVMPredictor& secondary, double* mainRaw,
                                       double* secondaryRaw) const {
  const int F = HogFeatureExtractor<double>::kFeatureLength;
  const int gridX = mHog.GetCellsX(0, 0), gridY = mHog.GetCellsY(0, 0);
  const double* features = mHog.GetGrid(0, 0).GetData();
  const double* wa = main.GetWeights().data();
  const double* wb = secondary.GetWeights().data();
  // Four windows at a time: eight independent sums, each in the order of
  // GetWindowScore (cell rows, cells, features), skipping cells outside.
  constexpr int kBatch = 4;
  for (int first = 0; first < count; first += kBatch) {
    const int m = std::min(kBatch, count - first);
    double sa[kBatch] = {0, 0, 0, 0}, sb[kBatch] = {0, 0, 0, 0};
    const double* f[kBatch];
    for (int i = 0; i < cellsDown; ++i) {
      const int y = cellY + i;
      // Cells beyond the grid add nothing, so a window that overhangs the level is scored on its
      // remaining cells, without rescaling.
      if (y < 0 || y >= gridY) continue;
      for (int j = 0; j < cellsAcross; ++j) {
        // Weights are stored row by row over the window's cells, so cellsAcross must be the width
        // of this orientation; swapped sides would pair weights with the wrong cells.
        const double* pa = wa + (size_t(i) * cellsAcross + j) * F;
        const double* pb = wb + (size_t(i) * cellsAcross + j) * F;
        // The fast path needs four windows that all have this cell. A short last batch or a cell
        // outside the grid takes the loop below, which adds the same products in the same order.
        bool all = m == kBatch;
        for (int k = 0; k < m; ++k) {
          const int x = cellX[first + k] + j;
          f[k] = x >= 0 && x < gridX ? features + (size_t(y) * gridX + x) * F : nullptr;
          all = all && f[k] != nullptr;
        }
        if (all) {
          for (int q = 0; q < F; ++q) {
            const double a = pa[q], b = pb[q];
            sa[0] += a * f[0][q], sb[0] += b * f[0][q];
            sa[1] += a * f[1][q], sb[1] += b * f[1][q];
            sa[2] += a * f[2][q], sb[2] += b * f[2][q];
            sa[3] += a * f[3][q], sb[3] += b * f[3][q];
          }
          continue;
        }
        for (int k = 0; k < m; ++k) {
          if (f[k] == nullptr) continue;
          for (int q = 0; q < F; ++q) sa[k] += pa[q] * f[k][q], sb[k] += pb[q] * f[k][q];
        }
      }
    }
    for (int k = 0; k < m; ++k) mainRaw[first + k] = sa[k], secondaryRaw[first + k] = sb[k];
  }
}

int IdcardBacksideDetector::ScanOneScale(const ImageBaseCImg<unsigned char>& scaled, std::vector<Rect>* boxes,
                                         std::vector<double>* scores, std::vector<int>* angles,
                                         const std::vector<int>& wanted) {
  if (boxes == nullptr || scores == nullptr || angles == nullptr) return status::kInvalidInput;
  boxes->clear();
  scores->clear();
  angles->clear();
  mScanAngles.clear();
  if (wanted.empty()) {
    mScanAngles = mAngles;
  } else {
    // std::set_intersection needs both ranges sorted. Copies are sorted because the order of
    // mAngles ties it to the machine lists.
    std::vector<int> sortedWanted = wanted, sortedOwn = mAngles;
    std::sort(sortedWanted.begin(), sortedWanted.end());
    std::sort(sortedOwn.begin(), sortedOwn.end());
    std::set_intersection(sortedWanted.begin(), sortedWanted.end(), sortedOwn.begin(), sortedOwn.end(),
                          std::back_inserter(mScanAngles));
    // A missing angle is only a warning: the scan goes on with the rest, and with none left it
    // returns success and no boxes.
    if (mScanAngles.size() < wanted.size()) TAVRI_LOG(kLogWarning) << "some scan anlges are not possible";
  }

  const int b = mParam.hogBinSize;
  StartTimer("hog");
  int code = mHog.Compute(scaled, b, b, false, false);
  StopTimer("hog");
  if (code != 0) return code;

  const int w = int(scaled.GetWidth()), h = int(scaled.GetHeight());
  const Rect level(0, 0, unsigned(w), unsigned(h));
  const unsigned across = mParam.scanRectWidth - 2 * unsigned(b), down = mParam.scanRectHeight - 2 * unsigned(b);
  for (const int a : mScanAngles) {
    if (a != 0 && a != 90 && a != 180 && a != 270) return status::kInvalidValue;
  }
  mScanMachines.clear();
  for (const int a : mScanAngles) {
    // Sorting may have changed the order, so each angle is looked up again to find its machine
    // pair. The search can't miss, since scan angles come from mAngles.
    mScanMachines.push_back(size_t(std::find(mAngles.begin(), mAngles.end(), a) - mAngles.begin()));
  }
  const size_t angleCount = mScanAngles.size();
  const int cellsX = mHog.GetGridCount() > 0 ? mHog.GetCellsX(0, 0) : 0;
  const int cellsY = mHog.GetGridCount() > 0 ? mHog.GetCellsY(0, 0) : 0;
  for (int y = 0; y < h; y += mParam.scanStep) {
    // Scores of every window of the row, orientation by orientation, then
    // the decisions in scan order.
    mRowX.clear();
    for (int x = 0; x < w; x += mParam.scanStep) mRowX.push_back(x);
    const size_t n = mRowX.size();
    mRowMain.assign(n * angleCount, 0.0);
    mRowSecondary.assign(n * angleCount, 0.0);
    if (cellsX > 0 && cellsY > 0) {
      for (size_t ai = 0; ai < angleCount; ++ai) {
        const bool upright = mScanAngles[ai] == 0 || mScanAngles[ai] == 180;
        const unsigned ww = upright ? across : down, wh = upright ? down : across;
        // Only the windows that lie enough inside the level are scored.
        mRowCells.clear();
        // Start positions are never negative, so the inside share only falls as x grows and the
        // accepted windows form one unbroken run. On a level 165 wide, a 144 wide window fully
        // inside vertically passes at x = 48 (117 / 144 = 0.81) and fails at 56 (0.76).
        size_t firstX = n;
        for (size_t xi = 0; xi < n; ++xi) {
          const Rect window(mRowX[xi], y, ww, wh);
          if (double(window.GetIntersection(level).GetArea64()) / double(window.GetArea64()) < kMinInsideShare) {
            continue;
          }
          if (firstX == n) firstX = xi;
          mRowCells.resize(xi - firstX + 1, 0);
          // The grid index lies one below the pixel bin: with bins of 8, x = 24 gives column 2 and
          // x = 0 gives -1, which RawScores skips. Starts within one bin, such as 16 and 20, read
          // the same cells.
          mRowCells[xi - firstX] = mRowX[xi] / b - 1;
        }
        if (mRowCells.empty()) continue;
        const SVMPredictor& main = *mMainMachines[mScanMachines[ai]];
        const SVMPredictor& secondary = *mSecondaryMachines[mScanMachines[ai]];
        const size_t count = mRowCells.size();
        mMainRaw.resize(count);
        mSecondaryRaw.resize(count);
        StartTimer("icalc");
        RawScores(mRowCells.data(), int(count), y / b - 1, int(ww) / b, int(wh) / b, main, secondary, mMainRaw.data(),
                  mSecondaryRaw.data());
        StopTimer("icalc");
        for (size_t k = 0; k < count; ++k) {
          double m = mMainRaw[k] - main.GetRho(), second = mSecondaryRaw[k] - secondary.GetRho();
          if (main.GetLabels()[0] <= 0) m = -m;
          if (secondary.GetLabels()[0] <= 0) second = -second;
          // Slots are grouped by position and then by angle, so the decision loop can read them in
          // scan order although scoring ran angle by angle.
          mRowMain[(firstX + k) * angleCount + ai] = m;
          mRowSecondary[(firstX + k) * angleCount + ai] = second;
        }
      }
    }
    for (size_t xi = 0; xi < n; ++xi) {
      for (size_t ai = 0; ai < angleCount; ++ai) {
        const int a = mScanAngles[ai];
        const bool upright = a == 0 || a == 180;
        Rect window(mRowX[xi], y, upright ? across : down, upright ? down : across);
        const double inside = double(window.GetIntersection(level).GetArea64()) / double(window.GetArea64());
        // Has to be the same test as in the scoring loop: a window left out there still holds 0.0,
        // which would otherwise be compared with the thresholds.
        if (inside < kMinInsideShare) continue;
        double score = mRowMain[xi * angleCount + ai], second = mRowSecondary[xi * angleCount + ai];
        // Without a grid the row buffers hold only zeros, so both scores are computed window by
        // window.
        if (cellsX == 0 || cellsY == 0) {
          if ((code = WindowScore(window, *mMainMachines[mScanMachines[ai]], &score)) != 0) return code;
          if ((code = WindowScore(window, *mSecondaryMachines[mScanMachines[ai]], &second)) != 0) return code;
        }
        // The second machine counts only where the main one does not pass its threshold, so a
        // window yields at most one candidate per angle.
        if (score > mParam.detectionThreshold) {
          boxes->push_back(window);
          scores->push_back(score);
          angles->push_back(a);
        } else if (second > mParam.secondModelDetectionThreshold) {
          // The second machine's box is resized about its centre before it is stored: a
          // secondModelScale of 1.25 shrinks it to 0.8 of its sides, and 0.8 enlarges it to 1.25.
          window.ScaleAroundCenter(1.0 / mParam.secondModelScale);
          boxes->push_back(window);
          scores->push_back(second);
          angles->push_back(a);
        }
      }
    }
  }
  return status::kOk;
}

}  // namespace tavri
