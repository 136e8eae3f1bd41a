/*
 * Finds and reads the 18-character number line of a card, using the portrait's eye corners as
 * ruler, and can compare the print colour of the number with that of the label to its left.
 * Normalize drives the steps in a fixed order and hands one NormalizerWork along:
 * LocateNumberRegion sets its scale and search rectangle, FindNumberLine adds the digit boxes and
 * the chosen level, DeskewByNumberLine turns those boxes, and CheckPrintColor reads them. Init
 * must have succeeded first, since it supplies the parameters and the digit classifier. The search
 * keeps its buffers in members, so calls on one object must not overlap.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/image/hog_feature_extractor.h"
#include "common/image/image_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

constexpr int kFullLine = 18;
// Starting sum for searches where the smaller sum wins. A level without a line reports count 0
// with this same sum, and the strict comparison in FindNumberLine then leaves the best level
// untouched.
constexpr double kNoLineSum = 1e10;

// Reads an optional member with the getter of its type.
template <typename T, typename Getter>
int ReadOptional(const JsonConfigHelper& json, const char* key, T* value, Getter getter) {
  // An absent key counts as success and leaves the member as it was, so defaults survive a partial
  // configuration.
  if (!json.HasKey(key)) return status::kOk;
  return (json.*getter)(key, value);
}

// Adds in 64 bits and clamps, so a box near the int limits cannot wrap to the other side.
Rect Shifted(const Rect& box, int dx, int dy) {
  return Rect(ClampToInt(int64_t(box.x) + dx), ClampToInt(int64_t(box.y) + dy), box.width, box.height);
}

// x := round(x + width * 0.5 - w * 0.5), the same for y, size (w, h).
Rect ResizedAboutCentre(const Rect& box, unsigned w, unsigned h) {
  // For example x = 10 and width 8 resized to w = 12 gives 10 + 4 - 6 = 8: the centre stays at 14.
  return Rect(RoundHalfAwayFromZero(box.x + box.width * 0.5 - w * 0.5),
              RoundHalfAwayFromZero(box.y + box.height * 0.5 - h * 0.5), w, h);
}

int CountDark(const ImageBaseCImg<unsigned char>& binary) {
  const unsigned char* data = binary.GetData();
  const size_t n = size_t(binary.GetWidth()) * binary.GetHeight();
  int dark = 0;
  for (size_t i = 0; i < n; ++i) dark += data[i] == 0;
  return dark;
}

// Grey crop of region (truncated 0.299 R + 0.587 G + 0.114 B) and its window
// statistics; binarization reads grey.
int PrepareBinarization(const ImageBaseCImg<unsigned char>& image, const Rect& region, int window,
                        ImageBaseCImg<unsigned char>* crop, ImageBaseCImg<unsigned char>* grey,
                        ImageBinarization* binarization) {
  // The order matters: the window statistics are taken from grey, which is filled only after the
  // crop succeeded.
  int code = image.GetCrop(crop, region);
  if (code != 0) return code;
  if ((code = crop->GetGrayImage(grey)) != 0) return code;
  return binarization->Binarization(window);
}

}  // namespace

// The range-for over kLevels binds a reference to the array, which before C++17 needs this
// definition at link time.
constexpr double IdcardNormalizer::kLevels[4];

// ---- parameters and model ----

int IdcardNormalizerParam::Load(const std::string& config) {
  // Members are written one by one, so a failure halfway leaves the earlier ones already changed;
  // Validate runs only once every read has succeeded.
  JsonConfigHelper json;
  int code = json.LoadFromString(config, true);
  if (code != 0) return code;
  code = CatchJsonErrors([&] {
    int c;
    if ((c = ReadOptional(json, "width", &mWidth, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "height", &mHeight, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "hogBinSize", &mHogBinSize, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "detectX", &mDetectX, &JsonConfigHelper::GetDouble)) != 0) return c;
    if ((c = ReadOptional(json, "detectY", &mDetectY, &JsonConfigHelper::GetDouble)) != 0) return c;
    if ((c = ReadOptional(json, "detectW", &mDetectW, &JsonConfigHelper::GetDouble)) != 0) return c;
    if ((c = ReadOptional(json, "detectH", &mDetectH, &JsonConfigHelper::GetDouble)) != 0) return c;
    if ((c = ReadOptional(json, "enlarge", &mEnlarge, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "fillSize", &mFillSize, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "windowsRatio", &mWindowsRatio, &JsonConfigHelper::GetInt)) != 0) return c;
    if ((c = ReadOptional(json, "idDigitals", &mIdDigitals, &JsonConfigHelper::GetInt)) != 0) return c;
    return ReadOptional(json, "not_use_name_normalizer", &mNotUseNameNormalizer, &JsonConfigHelper::GetBool);
  });
  if (code != 0) return code;
  return Validate();
}

// Called after loading and again by Init, so a parameter set filled in by hand passes the same
// tests.
int IdcardNormalizerParam::Validate() const {
  // The completion tests count 18 characters and the interpolation divides
  // by 17; unsigned box sizes would wrap for a negative margin.
  if (mIdDigitals != kFullLine || mHogBinSize < 1 || mEnlarge < 0) return status::kInvalidValue;
  // Whole cells only: width 23 with bin size 8 gives 2 cells and is refused, 24 gives 3 and
  // passes. The bin size was tested above, so the division cannot be by zero.
  if (mWidth / mHogBinSize < 3 || mHeight / mHogBinSize < 3) return status::kInvalidValue;
  return status::kOk;
}

// Only builds the path; the classifier file itself is read in Init. The two strings are joined
// without a separator, so one of them has to bring it.
int IdcardNormalizerModel::Load(const std::string& config) {
  JsonConfigHelper json;
  int code = json.LoadFromString(config, true);
  if (code != 0) return code;
  return CatchJsonErrors([&] {
    std::string commonPath, modelPath;
    int c = json.GetString("common_path", &commonPath);
    if (c != 0) return c;
    if ((c = json.GetString("modelPath", &modelPath)) != 0) return c;
    mModelFile = commonPath + modelPath;
    return status::kOk;
  });
}

int IdcardNormalizer::Init(const IdcardNormalizerParam& param, const IdcardNormalizerModel* model) {
  if (model == nullptr) return status::kObjectMissing;
  int code = param.Validate();
  if (code != 0) return code;
  mParam = param;
  mpModel = model;
  // Loaded into a local and moved into the member last, so mDigitClassifier only ever receives a
  // set whose feature length fits the configured patch.
  SVM1vALLPredictor classifier;
  if ((code = classifier.Load(model->mModelFile)) != 0) return code;
  // Cells across times cells down times values per cell; a 32 x 48 patch with bin size 8 has 4 x 6
  // = 24 cells. The product is formed in 64 bits.
  const int64_t expected = int64_t(param.mWidth / param.mHogBinSize) * (param.mHeight / param.mHogBinSize) *
                           HogFeatureExtractor<double>::kFeatureLength;
  if (classifier.GetDimension() != expected) {
    TAVRI_LOG(kLogError) << "digit classifier has " << classifier.GetDimension() << " features, "
                         << expected << " expected";
    return status::kSvmModelUnreadable;
  }
  mDigitClassifier = std::move(classifier);
  return status::kOk;
}

// ---- driver and card geometry ----

int IdcardNormalizer::Normalize(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& portrait,
                                IdcardNumberResult* number, IdcardOcrResult* ocr, bool checkPrintColor,
                                bool requireNumberPastEyes) {
  if (number == nullptr || ocr == nullptr) return status::kInvalidInput;
  const Rect& face = portrait.mFaceDet.mDetRect;
  // Demands two face widths of room to the left of the portrait: a face 100 wide at x = 150 is
  // refused, at x = 200 it passes.
  if (int64_t(face.x) - 2 * int64_t(face.width) < 0) return status::kIdNumberNotReadable;

  // A new object per call matters because LocateNumberRegion writes scale only when it resizes; a
  // reused one would carry the scale of an earlier frame.
  NormalizerWork work;
  ImageBaseCImg<unsigned char> scaled;
  // Points at either frame or scaled, which is why scaled lives in this scope and not inside
  // LocateNumberRegion.
  const ImageBaseCImg<unsigned char>* working = nullptr;
  int code = LocateNumberRegion(frame, portrait, &work, &scaled, &working);
  if (code != 0) return code;

  std::vector<Rect> boxes;
  if ((code = FindNumberLine(*working, work, &boxes, number)) != 0) return code;
  // FindNumberLine also succeeds when no level shows a line, with an empty list. Otherwise the
  // list holds 18 boxes, found or interpolated, so this test catches the empty case.
  if (boxes.size() < size_t(kFullLine)) return status::kIdNumberNotReadable;
  // The boxes are sorted by x, so back() is the last character; its left edge must reach the
  // middle of the eye line.
  if (requireNumberPastEyes && boxes.back().x < work.eyeLineRect.GetCenter().x) {
    return status::kIdNumberNotReadable;
  }

  number->charBoxes.clear();
  for (const Rect& box : boxes) {
    // Back to frame coordinates: with scale 1.25 a box at x = 103 lands at 82.4 and is stored as
    // 82.
    number->charBoxes.push_back(Rect(TruncateToInt(box.x / work.scale), TruncateToInt(box.y / work.scale),
                                     TruncateToUnsigned(box.width / work.scale),
                                     TruncateToUnsigned(box.height / work.scale)));
  }

  // Only the print-colour check reads the deskewed image.
  ImageBaseCImg<unsigned char> rotated;
  const ImageBaseCImg<unsigned char>* deskewed = nullptr;
  if ((code = DeskewByNumberLine(*working, &work, checkPrintColor, &rotated, &deskewed)) != 0) return code;

  if (checkPrintColor) {
    if ((code = CheckPrintColor(*deskewed, work, ocr)) != 0) return code;
    // Equal label and number colours score 1 + 1 = 2 and therefore fail; the label must differ
    // clearly from the number.
    if (ocr->colorScore < 2.3) return status::kIdNumberColourCheckFailed;
  }
  // Number text, scores and boxes are already filled here, so the caller has them whichever code
  // follows.
  if (mParam.mNotUseNameNormalizer) {
    ocr->neimengLayout = number->text.compare(0, 2, "15") == 0;
    return status::kOk;
  }
  // The name-field rectification needs a perspective transform, which this
  // library does not provide.
  return status::kNotSupported;
}

// Brings the eye distance into 50 to 100 pixels by scaling, then places the search rectangle in
// multiples of the horizontal eye distance. All coordinates written to work belong to the image
// returned through working.
int IdcardNormalizer::LocateNumberRegion(const ImageBaseCImg<unsigned char>& frame,
                                         const face::FaceResult& portrait, NormalizerWork* work,
                                         ImageBaseCImg<unsigned char>* scaled,
                                         const ImageBaseCImg<unsigned char>** working) const {
  if (work == nullptr || scaled == nullptr || working == nullptr) return status::kInvalidInput;
  const face::FacialLandmarks& landmarks = portrait.mFaceAlign.mLandmarks;
  std::array<Point2Df, 4> corners;
  const char* names[4] = {"left_eye_left", "left_eye_right", "right_eye_left", "right_eye_right"};
  for (int i = 0; i < 4; ++i) {
    const int code = landmarks.GetPoint(names[i], &corners[i]);
    if (code != 0) return code;
  }
  Point2Df left{(corners[0].x + corners[1].x) * 0.5, (corners[0].y + corners[1].y) * 0.5};
  Point2Df right{(corners[2].x + corners[3].x) * 0.5, (corners[2].y + corners[3].y) * 0.5};
  const double t = left.GetDistance(right);
  // Written as a negation so that NaN is refused too; a zero distance would make the scale below
  // infinite.
  if (!(std::isfinite(t) && t > 0.0)) return status::kIdNumberBoxNotPlaced;

  *working = &frame;
  // Eyes 40 apart give s = 1.25, eyes 160 apart give 0.625; between 50 and 100 the frame is used
  // directly, without a copy.
  double s = 1.0;
  if (t < 50.0) s = 50.0 / t;
  if (t > 100.0) s = 100.0 / t;
  if (s != 1.0) {
    // Checked in double before anything is allocated: eyes half a pixel apart ask for s = 100 and
    // would turn a side of 1000 into 100000.
    const double w = std::round(frame.GetWidth() * s), h = std::round(frame.GetHeight() * s);
    if (w > kMaxWorkingSide || h > kMaxWorkingSide) return status::kIdNumberBoxNotPlaced;
    const int code = frame.GetScaled(scaled, 1, s);
    if (code != 0) return code;
    *working = scaled;
    // The eye centres must follow the resize, because everything below is measured in the working
    // image.
    left = Point2Df{left.x * s, left.y * s};
    right = Point2Df{right.x * s, right.y * s};
    work->scale = s;
  }

  const double d = right.x - left.x;
  const double W = (*working)->GetWidth(), H = (*working)->GetHeight();
  double fx = left.x + mParam.mDetectX * d, fy = left.y + mParam.mDetectY * d;
  // The negated test moves a NaN to 0 as well as a negative start, before the conversion to int.
  if (!(fx > 0.0)) fx = 0.0;
  if (!(fy > 0.0)) fy = 0.0;
  const int x = TruncateToInt(fx), y = TruncateToInt(fy);
  // Signed: the rectangle may start past the right or bottom edge.
  const int w = TruncateToInt(std::min(mParam.mDetectW * d, W - x + 0.2 * d));
  // The rectangle may overhang the image by a fifth of the eye distance: with d = 80, H = 480 and
  // y = 440 the limit is 40 + 16 = 56 rows.
  const int h = TruncateToInt(std::min(mParam.mDetectH * d, H - y + 0.2 * d));
  if (w <= 0 || h <= 0) return status::kIdNumberBoxNotPlaced;
  work->searchRect = Rect(x, y, unsigned(w), unsigned(h));
  // A bar 4 pixels high reaching 2 pixels beyond both eye centres: eyes at x = 100 and 180 give x
  // = 98 and width 84. Later steps use its width as unit of length and its corner as pivot.
  work->eyeLineRect = Rect(TruncateToInt(left.x - 2), TruncateToInt(left.y - 2),
                           TruncateToUnsigned(right.x - left.x + 4), 4);
  return status::kOk;
}

// Turns the digit boxes in work level, and the image too if rotateImage is set. With no boxes or a
// tilt under one degree, both stay as they are and deskewed points at the input.
int IdcardNormalizer::DeskewByNumberLine(const ImageBaseCImg<unsigned char>& image, NormalizerWork* work,
                                         bool rotateImage, ImageBaseCImg<unsigned char>* rotated,
                                         const ImageBaseCImg<unsigned char>** deskewed) const {
  if (work == nullptr || rotated == nullptr || deskewed == nullptr) return status::kInvalidInput;
  *deskewed = &image;
  if (work->digitBoxes.empty()) return status::kOk;
  const Rect& first = work->digitBoxes.front();
  const Rect& last = work->digitBoxes.back();
  // The corners serve as well as the centres here because SegmentNumberLine gives every box of a
  // line the same size. Over a span of 400 pixels a rise of 6 is 0.86 degrees and ignored, a rise
  // of 7 just passes one degree.
  const double angle = std::atan2(double(last.y) - first.y, double(last.x) - first.x);
  if (std::fabs(angle) * 180.0 / kPi < 1.0) return status::kOk;

  // Boxes and image must turn about this same point, or the boxes would slide off their digits.
  const Point2Di c{work->eyeLineRect.x, work->eyeLineRect.y};
  for (Rect& box : work->digitBoxes) {
    Point2Df centre = box.GetCenterF();
    centre.Rotate(-angle, c.x, c.y);
    box.x = TruncateToInt(centre.x - (box.width >> 1));
    box.y = TruncateToInt(centre.y - (box.height >> 1));
  }
  if (!rotateImage) return status::kOk;
  const int code = image.GetRotated(rotated, c, Rect(), angle);
  if (code != 0) return code;
  *deskewed = rotated;
  return status::kOk;
}

// ---- line and character segmentation ----

int IdcardNormalizer::LineWindow(const Rect& region) const {
  // A height of 90 with ratio 4 gives 22; a zero or negative ratio ends at the minimum of 4. The
  // 64-bit cast keeps a negative ratio from being converted to unsigned.
  const int64_t window = mParam.mWindowsRatio == 0 ? 0 : int64_t(region.height) / mParam.mWindowsRatio;
  return int(std::max<int64_t>(window, 4));
}

int IdcardNormalizer::BinarizeRegion(const ImageBaseCImg<unsigned char>& image, const Rect& region, int window,
                                     double level, ImageBaseCImg<unsigned char>* binary) const {
  ImageBaseCImg<unsigned char> crop, grey;
  // Constructed on a grey image that is still empty; PrepareBinarization fills it before the
  // statistics are taken, so grey is declared first and outlives this object.
  ImageBinarization binarization(grey);
  const int code = PrepareBinarization(image, region, window, &crop, &grey, &binarization);
  if (code != 0) return code;
  return binarization.target(binary, level);
}

// Segments the search region at each level and keeps the level with the most matched characters,
// the smaller distance sum deciding a tie. Only the winner's boxes are classified, from left to
// right, and appended to the text.
int IdcardNormalizer::FindNumberLine(const ImageBaseCImg<unsigned char>& image, NormalizerWork& work,
                                     std::vector<Rect>* boxes, IdcardNumberResult* number) {
  if (boxes == nullptr || number == nullptr) return status::kInvalidInput;
  boxes->clear();
  const int window = LineWindow(work.searchRect);
  // Crop, grey and window statistics do not depend on the level.
  int code = PrepareBinarization(image, work.searchRect, window, &mLine.crop, &mLine.grey, &mLine.binarization);
  if (code != 0) return code;

  int best = 0;
  double bestSum = kNoLineSum;
  std::vector<Rect> bestBoxes, levelBoxes;
  ImageBaseCImg<unsigned char>& binary = mLine.binary;
  for (const double level : kLevels) {
    if ((code = mLine.binarization.target(&binary, level)) != 0) return code;
    // A level with fewer than 100 dark pixels is skipped before the costly flood fill.
    if (CountDark(binary) <= 99) continue;
    int count = 0;
    double distanceSum = kNoLineSum;
    if ((code = SegmentNumberLine(binary, work, &levelBoxes, &count, &distanceSum)) != 0) return code;
    // The count is of matched characters, not of boxes: 12 matches still come with 18 boxes.
    // Counts below 5 come with none, and a level reaching 5 replaces them by its higher count.
    // GetPrintColor binarises again with the bestLevel stored here.
    if (count > best || (count == best && distanceSum < bestSum)) {
      bestBoxes.swap(levelBoxes);
      bestSum = distanceSum;
      work.bestLevel = level;
    }
    best = std::max(best, count);
    if (best == kFullLine) break;
  }

  // The score restarts here, but text and charScores are appended to, so number has to arrive with
  // both empty.
  number->score = 0.0;
  ImageBaseCImg<unsigned char> crop;
  for (const Rect& box : bestBoxes) {
    // Segmentation worked in coordinates of the search crop; the shift returns the box to the
    // working image.
    const Rect placed = Shifted(box, work.searchRect.x, work.searchRect.y);
    if ((code = image.GetCrop(&crop, placed)) != 0) return code;
    int classId = -1;
    if ((code = ClassifyDigit(crop, &classId, &number->score, &number->charScores)) != 0) return code;
    // The class id is itself the character code, so class 48 appends the ASCII digit 0.
    number->text.push_back(static_cast<char>(static_cast<unsigned char>(classId & 0xFF)));
    boxes->push_back(placed);
  }
  work.digitBoxes = *boxes;
  return status::kOk;
}

// Goes from dark regions to candidate boxes to one line, and returns either 18 boxes sorted by x
// or none. A missing line is not an error: the code is 0 and count stays below 5.
int IdcardNormalizer::SegmentNumberLine(const ImageBaseCImg<unsigned char>& binary, const NormalizerWork& work,
                                        std::vector<Rect>* boxes, int* count, double* distanceSum) {
  if (boxes == nullptr || count == nullptr || distanceSum == nullptr) return status::kInvalidInput;
  boxes->clear();
  std::vector<Rect>& regions = mLine.regions;
  const std::vector<int>& values = mLine.values;
  int code = FloodFill::GetImageFloodFill(binary, mParam.mFillSize, 0, &regions, &mLine.values, &mLine.pixels);
  if (code != 0) return code;

  std::vector<int> indices;
  // With ten regions or fewer, light ones included, the index list stays empty and no line is
  // found.
  if (regions.size() > 10) {
    // An eye bar 84 wide gives 33.6, so a region 33 wide stays and one 34 wide is dropped.
    const double widest = work.eyeLineRect.width / 2.5;
    for (size_t i = 0; i < regions.size(); ++i) {
      if (values[i] == 0 && regions[i].width < widest) indices.push_back(int(i));
    }
  }
  MergeTouchingBoxes(regions, indices);
  std::vector<Rect> candidates;
  candidates.reserve(indices.size());
  for (const int i : indices) candidates.push_back(regions[size_t(i)]);
  // SearchDigitLine takes the earlier box of a pair as the left end, so without this order it
  // would miss pairs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Rect& a, const Rect& b) { return a.x < b.x; });

  std::vector<int> pair;
  std::vector<Rect> lineBoxes;
  code = SearchDigitLine(candidates, &pair, &lineBoxes, count, distanceSum, 4.5 * work.eyeLineRect.width);
  if (code != 0) return code;
  if (*count == kFullLine) {
    *boxes = lineBoxes;
  } else if (!pair.empty()) {
    // The pair's own candidate boxes in the common size, and the others
    // placed evenly between their corners.
    const unsigned w = lineBoxes.front().width, h = lineBoxes.front().height;
    const Rect first = ResizedAboutCentre(candidates[size_t(pair[0])], w, h);
    const Rect last = ResizedAboutCentre(candidates[size_t(pair[1])], w, h);
    boxes->push_back(first);
    boxes->push_back(last);
    const int n = mParam.mIdDigitals;
    for (int j = 1; j <= n - 2; ++j) {
      Rect box = first;
      // With ends at x = 100 and 440 the step is 20: j = 1 gives 120 and j = 16 gives 420, so the
      // 16 boxes plus the ends make 18.
      box.x = RoundHalfAwayFromZero(first.x + double(last.x - first.x) * j / 17);
      box.y = RoundHalfAwayFromZero(first.y + double(last.y - first.y) * j / 17);
      boxes->push_back(box);
    }
  } else {
    return status::kOk;
  }

  const int e = mParam.mEnlarge;
  for (Rect& box : *boxes) {
    box = Rect(ClampToInt(int64_t(box.x) - e), ClampToInt(int64_t(box.y) - e),
               ClampToUnsigned(int64_t(box.width) + 2 * e), ClampToUnsigned(int64_t(box.height) + 2 * e));
  }
  // The list starts with the two ends followed by the rest, so it must be sorted: FindNumberLine
  // reads the text in this order.
  for (size_t i = 0; i < boxes->size(); ++i) {
    for (size_t j = i + 1; j < boxes->size(); ++j) {
      if ((*boxes)[i].x > (*boxes)[j].x) std::swap((*boxes)[i], (*boxes)[j]);
    }
  }
  return status::kOk;
}

// Joins boxes that overlap in x and have at most one empty row between them, such as parts of a
// broken digit. The union replaces the box of the first index and the second index is dropped.
int IdcardNormalizer::MergeTouchingBoxes(std::vector<Rect>& boxes, std::vector<int>& indices) const {
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t a = 0; a < indices.size() && !merged; ++a) {
      for (size_t b = a + 1; b < indices.size(); ++b) {
        Rect& i = boxes[size_t(indices[a])];
        const Rect& j = boxes[size_t(indices[b])];
        // Grown by one pixel at the top and the bottom: only vertical contact counts.
        const Rect grownI(i.x, i.y - 1, i.width, i.height + 2);
        const Rect grownJ(j.x, j.y - 1, j.width, j.height + 2);
        if (grownI.GetIntersectionArea(grownJ) == 0) continue;
        i = i.GetUnion(j);
        indices.erase(indices.begin() + std::ptrdiff_t(b));
        merged = true;
        // The erase shifted the list and the grown box may now touch one already passed, so the
        // scan starts over. Each merge removes an index, so it ends.
        break;
      }
    }
  }
  return status::kOk;
}

// Compares each gap between neighbouring centres with a trimmed mean. It needs more than nine
// members; its caller passes a full line of 18.
bool IdcardNormalizer::HasEvenSpacing(const std::vector<Rect>& candidates, const std::vector<int>& members) {
  mCentres.clear();
  for (const int i : members) mCentres.push_back(candidates[size_t(i)].GetCenterF());
  std::sort(mCentres.begin(), mCentres.end(), [](const Point2Df& a, const Point2Df& b) {
    if (std::fabs(a.x - b.x) < 1e-6) return a.y < b.y;
    return a.x < b.x;
  });
  mGaps.clear();
  for (size_t i = 1; i < mCentres.size(); ++i) mGaps.push_back(mCentres[i].GetDistance(mCentres[i - 1]));
  std::sort(mGaps.begin(), mGaps.end());
  const size_t count = mGaps.size();
  double m2 = 0.0;
  // Of the 17 sorted gaps the 4 smallest and 4 largest are left out, and the middle 9 are
  // averaged, so a few outliers do not move the mean.
  for (size_t i = 4; i + 4 < count; ++i) m2 += mGaps[i];
  m2 /= double(count - 8);
  for (const double gap : mGaps) {
    // With a mean of 20 the gaps must lie between 12 and 26; a skipped character leaves a gap near
    // 40 and fails.
    if (gap > 1.3 * m2 || gap < 0.6 * m2) return false;
  }
  return true;
}

// Tries each pair of candidates at least minSpan apart as the ends of the line, predicts the 16
// centres between them and counts the candidates that lie near one. The best pair wins, and its
// boxes are then aligned to a fitted line.
int IdcardNormalizer::SearchDigitLine(const std::vector<Rect>& candidates, std::vector<int>* pair,
                                      std::vector<Rect>* lineBoxes, int* bestCount, double* bestSum,
                                      double minSpan) {
  if (pair == nullptr || lineBoxes == nullptr || bestCount == nullptr || bestSum == nullptr) {
    return status::kInvalidInput;
  }
  pair->clear();
  lineBoxes->clear();
  *bestCount = 0;
  *bestSum = kNoLineSum;
  const int n = mParam.mIdDigitals;
  const size_t count = candidates.size();
  mExpected.resize(size_t(std::max(n - 2, 0)));
  mMatched.clear();
  mMatched.reserve(count);
  mBestList.clear();
  mBestList.reserve(count + 2);
  int bestI = -1, bestJ = -1;

  for (size_t i = 0; i < count; ++i) {
    const Rect& a = candidates[i];
    for (size_t j = i + 1; j < count; ++j) {
      const Rect& b = candidates[j];
      if (double(b.x) - double(a.x) < minSpan) continue;
      const double ratio = double(a.height) / double(b.height);
      // Ends of too different height are refused; the negation also refuses the NaN of two zero
      // heights.
      if (!(ratio >= 0.7 && ratio <= 1.5)) continue;
      const double m = (double(a.height) + double(b.height)) * 0.5;
      const Point2Di ci = a.GetCenter(), cj = b.GetCenter();
      double total = 0.0;
      // Step lengths fall linearly from ratio towards 1, for a line whose left end looks larger.
      // Ratio 1 gives 17 equal steps; ratio 1.5 gives a total of 21.5, and the first step covers
      // 1.5 / 21.5, about 7 percent of the way.
      for (int t = 1; t <= n - 1; ++t) total += (ratio - 1.0) * (n - t) / (n - 1) + 1.0;
      double cumulative = 0.0;
      for (int t = 1; t <= n - 2; ++t) {
        cumulative += (ratio - 1.0) * (n - t) / (n - 1) + 1.0;
        const double dx = (double(cj.x) - ci.x) * cumulative, dy = (double(cj.y) - ci.y) * cumulative;
        mExpected[size_t(t - 1)] =
            total == 0.0 ? Point2Df{ci.x + dx, ci.y + dy} : Point2Df{ci.x + dx / total, ci.y + dy / total};
      }

      // The two ends count as matched from the start.
      int k = 2;
      double sum = 0.0;
      mMatched.clear();
      for (size_t o = 0; o < count; ++o) {
        if (o == i || o == j) continue;
        const double relative = double(candidates[o].height) / m;
        if (!(relative >= 0.7 && relative <= 1.5)) continue;
        const Point2Di c = candidates[o].GetCenter();
        double nearest = -1.0;
        for (const Point2Df& p : mExpected) {
          const double dx = c.x - p.x, dy = c.y - p.y;
          const double d2 = dx * dx + dy * dy;
          if (nearest < 0.0 || d2 < nearest) nearest = d2;
        }
        if (nearest < 0.0) continue;
        const double distance = std::sqrt(nearest);
        // At a mean height of 20 a centre may lie up to 10 pixels from the nearest predicted one.
        if (distance <= 0.5 * m) {
          ++k;
          sum += distance;
          mMatched.push_back(int(o));
        }
      }

      // Several candidates can match the same predicted centre, so k can exceed n; such a crowded
      // pair is refused.
      if (!((k <= n && k > *bestCount) || (k == *bestCount && sum < *bestSum))) continue;
      if (k == n) {
        mMatched.push_back(int(i));
        mMatched.push_back(int(j));
        // The ends join the list only for this test and are removed again, because mBestList puts
        // them first. An uneven line leaves the earlier best in place.
        const bool even = HasEvenSpacing(candidates, mMatched);
        mMatched.resize(mMatched.size() - 2);
        if (!even) continue;
      }
      *bestCount = k;
      *bestSum = sum;
      bestI = int(i);
      bestJ = int(j);
      mBestList.clear();
      mBestList.push_back(int(i));
      mBestList.push_back(int(j));
      mBestList.insert(mBestList.end(), mMatched.begin(), mMatched.end());
    }
  }
  // Too few matches: pair and lineBoxes stay empty, which tells the caller that there is no line.
  if (*bestCount < 5) return status::kOk;

  std::vector<Point2Df> centres;
  std::vector<unsigned> heights, widths;
  for (const int i : mBestList) {
    const Rect& box = candidates[size_t(i)];
    centres.push_back(box.GetCenterF());
    heights.push_back(box.height);
    widths.push_back(box.width);
  }
  Line line;
  int code = FitLine(centres, &line);
  if (code != 0) return code;
  std::sort(heights.begin(), heights.end());
  std::sort(widths.begin(), widths.end());
  // The second largest size, so one swollen box does not set it: heights 18, 19, 19, 20, 31 give
  // 20. At least five entries are present here.
  const unsigned h = heights[heights.size() - 2], w = widths[widths.size() - 2];
  for (const int i : mBestList) {
    Rect box = candidates[size_t(i)];
    // Moving each centre to its foot on the fitted line removes the jitter of single boxes.
    const Point2Df foot = line.GetPerpendicularFoot(box.GetCenterF());
    box.x = RoundHalfAwayFromZero(foot.x - box.width * 0.5);
    box.y = RoundHalfAwayFromZero(foot.y - box.height * 0.5);
    lineBoxes->push_back(ResizedAboutCentre(box, w, h));
  }
  *pair = {bestI, bestJ};
  return status::kOk;
}

// ---- character reading and print colour ----

int ComputeIdDigitFeature(const ImageBaseCImg<unsigned char>& crop, int width, int height, int binSize,
                          std::vector<double>* feature) {
  if (feature == nullptr || width <= 0 || height <= 0) return status::kInvalidInput;
  ImageBaseCImg<unsigned char> patch;
  // A fixed patch size gives each crop the same feature length, the one Init compared with the
  // classifier.
  int code = crop.GetResized(unsigned(width), unsigned(height), &patch, 1);
  if (code != 0) return code;
  HogFeatureExtractor<double> hog;
  if ((code = hog.Compute(patch, binSize, binSize, false, false)) != 0) return code;
  return hog.GetWindowFeature(Rect(1, 1, unsigned(width), unsigned(height)), feature, false);
}

int IdcardNormalizer::ClassifyDigit(const ImageBaseCImg<unsigned char>& crop, int* classId, double* scoreSum,
                                    std::vector<double>* charScores) const {
  if (classId == nullptr || scoreSum == nullptr || charScores == nullptr) return status::kInvalidInput;
  std::vector<double> feature;
  int code = ComputeIdDigitFeature(crop, mParam.mWidth, mParam.mHeight, mParam.mHogBinSize, &feature);
  if (code != 0) return code;
  std::vector<std::pair<int, double>> scores;
  if ((code = mDigitClassifier.PredictAll(feature, &scores)) != 0) return code;
  std::pair<int, double> best(-1, -1e10);
  bool found = false;
  for (const auto& s : scores) {
    // Strict, so the first of equal scores stays and a NaN never wins.
    if (s.second > best.second) {
      best = s;
      found = true;
    }
  }
  // No class, or none scoring above the floor: no character to append.
  if (!found) return status::kInvalidValue;
  *classId = best.first;
  *scoreSum += best.second;
  charScores->push_back(best.second);
  return status::kOk;
}

int IdcardNormalizer::BinarizeByGreenBlue(const ImageBaseCImg<unsigned char>& image, const Rect& region,
                                          ImageBaseCImg<unsigned char>* binary) const {
  if (binary == nullptr) return status::kInvalidInput;
  ImageBaseCImg<unsigned char> crop;
  int code = image.GetCrop(&crop, region);
  if (code != 0) return code;
  const unsigned width = crop.GetWidth(), height = crop.GetHeight();
  ImageBaseCImg<unsigned char> greenBlue;
  if ((code = greenBlue.Create(width, height, 1)) != 0) return code;
  // Must come before the loop, which reads the second and third colour planes.
  if (crop.GetChannels() < 3) return status::kWrongChannelCount;
  const size_t plane = size_t(width) * height;
  const unsigned char* src = crop.GetData();
  unsigned char* dst = greenBlue.GetData();
  for (size_t i = 0; i < plane; ++i) dst[i] = static_cast<unsigned char>((src[plane + i] + src[2 * plane + i]) * 0.5);

  const unsigned ratio = unsigned(mParam.mWindowsRatio);
  const int window = int(std::max(ratio == 0 ? 0u : 2u * height / ratio, 4u));
  ImageBinarization binarization(greenBlue);
  if ((code = binarization.Binarization(window)) != 0) return code;
  for (const double level : {0.06, 0.04, 0.02, 0.01}) {
    if ((code = binarization.target(binary, level)) != 0) return code;
    int dark = 0;
    const unsigned char* b = binary->GetData();
    // Signed bounds: a crop lower than two windows gives an empty loop instead of a wrapped limit.
    for (int64_t y = window; y < int64_t(height) - window; ++y) {
      for (int64_t x = window; x < int64_t(width) - window; ++x) dark += b[size_t(y) * width + size_t(x)] == 0;
    }
    // Levels are tried in falling order until 151 dark pixels show; if none gets there, the result
    // of the last level stays.
    if (dark >= 151) break;
  }
  return status::kOk;
}

// Averages the colour of the darkest print pixels, in the order blue, green, red. An empty result
// with code 0 means that no dark pixel was found, so callers must test for it.
int IdcardNormalizer::GetPrintColor(const ImageBaseCImg<unsigned char>& image, const Rect& region,
                                    const NormalizerWork& work, bool greenBlue, std::vector<double>* color) const {
  if (color == nullptr) return status::kInvalidInput;
  color->clear();
  ImageBaseCImg<unsigned char> crop;
  int code = image.GetCrop(&crop, region);
  if (code != 0) return code;
  const int window = LineWindow(work.searchRect);
  ImageBaseCImg<unsigned char> binary;
  code = greenBlue ? BinarizeByGreenBlue(image, region, &binary)
                   : BinarizeRegion(image, region, window, work.bestLevel, &binary);
  if (code != 0) return code;
  if (crop.GetChannels() < 3) return status::kWrongChannelCount;

  // Dark pixels filed by intensity: count and channel sums (B, G, R).
  std::array<int64_t, 256> counts{};
  std::array<std::array<double, 3>, 256> sums{};
  const int64_t width = binary.GetWidth(), height = binary.GetHeight();
  const size_t plane = size_t(width) * size_t(height);
  const unsigned char* b = binary.GetData();
  const unsigned char* rgb = crop.GetData();
  const int64_t margin = window / 2;
  int64_t n = 0;
  for (int64_t y = margin; y < height - margin; ++y) {
    for (int64_t x = margin; x < width - margin; ++x) {
      const size_t at = size_t(y * width + x);
      if (b[at] != 0) continue;
      const int r = rgb[at], g = rgb[plane + at], bl = rgb[2 * plane + at];
      if (r == 0 && g == 0 && bl == 0) continue;
      const int intensity = (r + g + bl) / 3;
      ++counts[size_t(intensity)];
      sums[size_t(intensity)][0] += bl;
      sums[size_t(intensity)][1] += g;
      sums[size_t(intensity)][2] += r;
      ++n;
    }
  }
  if (n == 0) {
    TAVRI_LOG(kLogWarning) << "can not get binary image.";
    return status::kOk;
  }
  std::array<double, 3> total{};
  int64_t added = 0;
  for (size_t v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    for (int c = 0; c < 3; ++c) total[size_t(c)] += sums[v][size_t(c)];
    added += counts[v];
    // Whole intensity values are added until they pass 60 percent: counts of 40, 30 and 30 stop at
    // 70, leaving out the brightest 30, often blurred edges.
    if (double(added) > 0.6 * double(n)) break;
  }
  for (const double t : total) color->push_back(t / double(added));
  return status::kOk;
}

int IdcardNormalizer::CheckPrintColor(const ImageBaseCImg<unsigned char>& image, const NormalizerWork& work,
                                      IdcardOcrResult* ocr) const {
  if (ocr == nullptr) return status::kInvalidInput;
  if (work.digitBoxes.empty()) return status::kInvalidInput;
  const Rect& first = work.digitBoxes.front();
  const double span = double(work.digitBoxes.back().x) - double(first.x);
  const int w = TruncateToInt(span * 1.3), h = TruncateToInt(first.height * 1.3);
  // With the first digit at x = 300, span 400 and height 20, the number region is 520 x 26 from x
  // = 248, and the label region below is 200 wide from x = 60.
  const int x = TruncateToInt(first.x - w / 10.0), y = TruncateToInt(first.y - h / 10.0);
  std::vector<double> number;
  int code = GetPrintColor(image, Rect(x, y, ClampToUnsigned(w), ClampToUnsigned(h)), work, false, &number);
  if (code != 0) return code;
  // The zero test comes before the division by blue.
  if (number.empty() || number[0] == 0.0 || (number[1] + number[2]) / number[0] > 20) {
    ocr->colorScore = 0.0;
    return status::kOk;
  }
  const Rect labelRegion(TruncateToInt(first.x - 0.6 * span), y, TruncateToUnsigned(span * 0.5),
                         ClampToUnsigned(h));
  std::vector<double> label;
  if ((code = GetPrintColor(image, labelRegion, work, true, &label)) != 0) return code;
  double s = 0.0;
  if (!label.empty()) {
    const double bn = number[0], gn = number[1], rn = number[2];
    const double bl = label[0], gl = label[1], rl = label[2];
    // Number (50, 50, 50) against label (60, 70, 90) gives (20 + 40) / 10 = 6. Label (40, 60, 100)
    // takes the other branch: 2 + 1.2 = 3.2, times 50 / 40 = 4.
    if (bl - bn > 5) {
      s = ((gl - gn) + (rl - rn)) / (bl - bn);
    } else {
      s = rl / rn + gl / gn;
      if (std::min(bn, bl) > 5) s = s * bn / bl;
    }
  }
  // A number colour without red or green divides by zero.
  if (!std::isfinite(s)) s = 0.0;
  ocr->colorScore = s;
  return status::kOk;
}

}  // namespace tavri
