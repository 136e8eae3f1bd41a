/*
 * Reads a boosted cascade of rectangle features from bytes and prepares the features for lookup in
 * integral images. Both load calls go through Load, which empties the model's lists, lets Parse
 * fill them and empties them again if Parse fails. Parse appends one feature and one stump per
 * weak classifier, at the same index in two flat lists, and the stage sizes tell where each stage
 * ends. Corner positions are worked out later by one of the BindCorners forms, once the row stride
 * of the integral image is known.
 */
#include "face/algorithm/detector/haar_cascade.h"

#include <algorithm>
#include <cstring>

#include "common/utility/byte_reader.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/algorithm/detector/haar_feature_info.h"

namespace tavri {
namespace {

// The integral-image elements of rectangle r's corners, for a row stride;
// both corner bindings of a feature use it.
struct RectCorners {
  uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// Right and bottom are exclusive, so they index the integral image without any plus one. With
// stride 31 the rectangle 2, 3, 10, 9 gives the elements 3 * 31 + 2 = 95, then 103, 281 and 289.
RectCorners CornersOf(const HaarFeature& f, uint32_t r, uint32_t stride) {
  return {f.mTop[r] * stride + f.mLeft[r], f.mTop[r] * stride + f.mRight[r],
          f.mBottom[r] * stride + f.mLeft[r], f.mBottom[r] * stride + f.mRight[r]};
}

// Lets a failed check in Parse log its reason and return the error in one statement; emptying the
// half-filled lists is left to Load.
int Refuse(const char* what) {
  TAVRI_LOG(kLogError) << "invalid cascade file: " << what;
  return status::kInvalidInput;
}

// The rectangles of a compact pattern over the base cell, as x, y, w, h and weight.
struct PatternRect {
  uint32_t x, y, w, h;
  double weight;
};

// Patterns 2 to 6 lay a rectangle of weight -1 over the whole area and then add heavier cells on
// top, so the net weight of a cell is the sum of what covers it. Sizes are multiples of the base
// cell, so the result can reach past the window; the caller has to check that.
bool ExpandPattern(int pattern, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                   std::vector<PatternRect>* out) {
  out->clear();
  switch (pattern) {
    case 1:
      out->push_back({x, y, w, h, 1});
      return true;
    case 2:
      out->push_back({x, y, 2 * w, h, -1});
      // The right half nets -1 + 2 = 1 against -1 on the left, so a uniform area sums to zero.
      out->push_back({x + w, y, w, h, 2});
      return true;
    case 3:
      out->push_back({x, y, w, 2 * h, -1});
      out->push_back({x, y + h, w, h, 2});
      return true;
    case 4:
      out->push_back({x, y, 3 * w, h, -1});
      // The middle third nets -1 + 3 = 2, which balances the two outer thirds at -1 each.
      out->push_back({x + w, y, w, h, 3});
      return true;
    case 5:
      out->push_back({x, y, w, 3 * h, -1});
      out->push_back({x, y + h, w, h, 3});
      return true;
    case 6:
      out->push_back({x, y, 2 * w, 2 * h, -1});
      // Two diagonal cells net 1 and the other two keep -1, a checkerboard that needs three
      // rectangles instead of four.
      out->push_back({x, y, w, h, 2});
      out->push_back({x + w, y + h, w, h, 2});
      return true;
    default:
      return false;
  }
}

}  // namespace

void HaarFeature::SetRectangles(int32_t channel, const std::vector<uint32_t>& left,
                                const std::vector<uint32_t>& top,
                                const std::vector<uint32_t>& right,
                                const std::vector<uint32_t>& bottom,
                                const std::vector<double>& weights, int32_t windowWidth,
                                int32_t windowHeight) {
  mChannel = channel;
  // The count comes from left alone, so the other lists must have the same length.
  mRectCount = uint32_t(left.size());
  mLeft = left;
  mTop = top;
  mRight = right;
  mBottom = bottom;
  mRawWeights = weights;
  NormalizeWeights(windowWidth, windowHeight);
}

int HaarFeature::SetRectangles(int32_t channel, int pattern, uint32_t x, uint32_t y, uint32_t w,
                               uint32_t h, bool mirror, int32_t windowWidth,
                               int32_t windowHeight) {
  std::vector<PatternRect> rects;
  // An unknown pattern returns here, before any member of the feature has changed.
  if (!ExpandPattern(pattern, x, y, w, h, &rects)) return status::kInvalidInput;
  std::vector<uint32_t> left, top, right, bottom;
  std::vector<double> weights;
  for (const PatternRect& r : rects) {
    uint32_t l = r.x, rt = r.x + r.w;
    if (mirror) {
      const uint32_t width = uint32_t(windowWidth);
      // Mirrored only when the rectangle lies inside the window; the loader
      // refuses the others.
      if (rt <= width) {
        // The edges swap roles: the new left comes from the old right. In a window of 24, columns
        // 4 to 10 become 14 to 20. Were rt larger than width, this unsigned subtraction would wrap
        // around.
        const uint32_t ml = width - rt, mr = width - l;
        l = ml;
        rt = mr;
      }
    }
    left.push_back(l);
    top.push_back(r.y);
    right.push_back(rt);
    bottom.push_back(r.y + r.h);
    weights.push_back(r.weight);
  }
  // Goes through the explicit form, so both forms store their rectangles and scale their weights
  // alike.
  SetRectangles(channel, left, top, right, bottom, weights, windowWidth, windowHeight);
  return status::kOk;
}

void HaarFeature::NormalizeWeights(int32_t windowWidth, int32_t windowHeight) {
  mNormalizedWeights.clear();
  if (windowWidth < 1 || windowHeight < 1) return;
  // A 24 x 24 window gives 22 * 22 = 484, so a raw weight of -1 becomes -1 / 484. Parse accepts
  // only windows above 2 pixels a side, which keeps this area at 1 or more for loaded cascades.
  const int64_t area = int64_t(windowWidth - 2) * int64_t(windowHeight - 2);
  for (double w : mRawWeights) mNormalizedWeights.push_back(w / double(area));
}

// Copies what does not depend on the image and sizes the corner lists with null pointers;
// BindCorners has to fill them for each integral image before they can be read.
void HaarFeature::MakeEvalRecord(HaarFeatureEval* out) const {
  out->mRectCount = mRectCount;
  out->mChannel = uint32_t(mChannel);
  out->mWeights = mNormalizedWeights;
  out->mTopLeft.assign(mRectCount, nullptr);
  out->mTopRight.assign(mRectCount, nullptr);
  out->mBottomLeft.assign(mRectCount, nullptr);
  out->mBottomRight.assign(mRectCount, nullptr);
}

void HaarFeature::BindCorners(const ImageInfo4HaarFeature& info, HaarFeatureEval* out) const {
  // A negative channel turns into a huge index here and so fails the range check below, just like
  // a channel that info lacks.
  const size_t channel = size_t(uint32_t(mChannel));
  const double* integral = channel < info.mFirst.size() ? info.mFirst[channel] : nullptr;
  // Resetting before the null check means that a missing integral leaves null corners, not
  // pointers from an earlier binding.
  out->mTopLeft.assign(mRectCount, nullptr);
  out->mTopRight.assign(mRectCount, nullptr);
  out->mBottomLeft.assign(mRectCount, nullptr);
  out->mBottomRight.assign(mRectCount, nullptr);
  if (integral == nullptr) return;
  // The integral image has one column more than the image, so a row of 30 pixels takes 31
  // elements.
  const uint32_t stride = info.mWidth + 1;
  for (uint32_t r = 0; r < mRectCount; ++r) {
    const RectCorners c = CornersOf(*this, r, stride);
    out->mTopLeft[r] = integral + c.topLeft;
    out->mTopRight[r] = integral + c.topRight;
    out->mBottomLeft[r] = integral + c.bottomLeft;
    out->mBottomRight[r] = integral + c.bottomRight;
  }
}

// Stores indexes instead of pointers, so the result holds for any integral image with this row
// stride and must be redone when the stride changes.
void HaarFeature::BindCorners(uint32_t stride) {
  mTopLeftPos.resize(mRectCount);
  mTopRightPos.resize(mRectCount);
  mBottomLeftPos.resize(mRectCount);
  mBottomRightPos.resize(mRectCount);
  for (uint32_t r = 0; r < mRectCount; ++r) {
    const RectCorners c = CornersOf(*this, r, stride);
    mTopLeftPos[r] = c.topLeft;
    mTopRightPos[r] = c.topRight;
    mBottomLeftPos[r] = c.bottomLeft;
    mBottomRightPos[r] = c.bottomRight;
  }
}

int StumpClassifier::Classify(double* out) {
  // A stump without a feature takes the value 0.0, so its branch then depends on the threshold
  // alone.
  const double x = mFeature ? mFeature->GetValue() : 0.0;
  // The comparison is strict: a value equal to the threshold takes the right branch.
  if (x < mThreshold) {
    *out = mLeftValue;
    return -1;
  }
  *out = mRightValue;
  return 1;
}

int StumpClassifier::Train() { return status::kNotSupported; }

// Neither side is known to be the larger one, since the file may store the two values in either
// order.
int StumpClassifier::GetMaxOutput(double* out) {
  *out = std::max(mLeftValue, mRightValue);
  return status::kOk;
}

int StumpClassifier::GetMinOutput(double* out) {
  *out = std::min(mLeftValue, mRightValue);
  return status::kOk;
}

// Empties the lists that Parse appends to; without this a second load would add its stages behind
// those of the first.
void HaarCascadeModel::Clear() {
  mStumps.clear();
  mFeatures.clear();
  mStageSizes.clear();
  mStageThresholds.clear();
}

int HaarCascadeModel::LoadBinary(const std::string& bytes) { return Load(bytes, false, false); }

int HaarCascadeModel::LoadQuantized(const std::string& bytes, bool mirror) {
  return Load(bytes, true, mirror);
}

int HaarCascadeModel::Load(const std::string& bytes, bool quantized, bool mirror) {
  Clear();
  const int code = Parse(bytes, quantized, mirror);
  // Parse may fail after several stages have been stored, so the partial lists are dropped here.
  if (code != 0) Clear();
  return code;
}

int HaarCascadeModel::Parse(const std::string& bytes, bool quantized, bool mirror) {
  ByteReader in(bytes);
  int32_t header, width, height, sources;
  if (!in.ReadInt32(&header) || !in.ReadInt32(&width) || !in.ReadInt32(&height)) return Refuse("truncated header");
  // Both sides must exceed 2 because the weights are divided by (width - 2) * (height - 2).
  if (width <= 2 || height <= 2 || width > 4096 || height > 4096) return Refuse("window size");
  if (!in.ReadInt32(&sources)) return Refuse("truncated sources");
  // Ten is the most a weak classifier can address, as its channel is a single decimal digit of the
  // code byte.
  if (sources < 1 || sources > 10) return Refuse("source count");
  HaarFeatureFunctorParam params;
  params.mSourceCount = sources;
  for (int32_t i = 0; i < sources; ++i) {
    int32_t mode;
    if (!in.ReadInt32(&mode)) return Refuse("truncated source modes");
    params.mUseVarModes.push_back(mode);
  }
  // The file holds all the name lengths first and the names after them, hence two loops.
  std::vector<int32_t> nameLengths;
  for (int32_t i = 0; i < sources; ++i) {
    int32_t length;
    // A negative length would become an enormous size in the cast to size_t below.
    if (!in.ReadInt32(&length) || length < 0) return Refuse("source name length");
    nameLengths.push_back(length);
  }
  for (int32_t length : nameLengths) {
    const unsigned char* name;
    if (!in.ReadBytes(size_t(length), &name)) return Refuse("truncated source names");
    params.mChannelNames.emplace_back(reinterpret_cast<const char*>(name), size_t(length));
  }
  int32_t stages;
  if (!in.ReadInt32(&stages)) return Refuse("truncated stage count");
  if (stages < 1) return Refuse("no stage");

  const uint32_t w = uint32_t(width), h = uint32_t(height);
  for (int32_t s = 0; s < stages; ++s) {
    int32_t count;
    float stageThreshold;
    if (!in.ReadInt32(&count) || !in.ReadFloat32(&stageThreshold)) return Refuse("truncated stage");
    // Every weak classifier takes at least nine bytes: a count beyond the rest
    // of the file is refused before anything is reserved for it.
    if (count < 0 || size_t(count) > in.Remaining() / 9) return Refuse("stage size");
    float leftMin = 0, leftMax = 0, rightMin = 0, rightMax = 0, reserved;
    // The conditions run left to right and so follow the file's order. The last two floats are
    // read into one variable only to move past them.
    if (quantized && (!in.ReadFloat32(&leftMin) || !in.ReadFloat32(&leftMax) || !in.ReadFloat32(&rightMin) ||
                      !in.ReadFloat32(&rightMax) || !in.ReadFloat32(&reserved) || !in.ReadFloat32(&reserved)))
      return Refuse("truncated stage ranges");
    mStageSizes.push_back(count);
    mStageThresholds.push_back(double(stageThreshold));
    for (int32_t k = 0; k < count; ++k) {
      uint32_t code;
      if (!in.ReadUInt8(&code)) return Refuse("truncated weak classifier");
      // The code byte packs two numbers: the last digit is the channel, the rest is the rectangle
      // count or the pattern. A code of 23 means 2 and channel 3.
      const int32_t channel = int32_t(code % 10);
      if (channel >= sources) return Refuse("channel index");
      HaarFeature feature;
      float threshold;
      double leftValue, rightValue;
      if (!quantized) {
        const uint32_t rects = code / 10;
        if (rects == 0) return Refuse("feature without rectangles");
        std::vector<uint32_t> left, top, right, bottom;
        std::vector<double> weights;
        for (uint32_t r = 0; r < rects; ++r) {
          uint32_t l, t, rt, b;
          int32_t weight;
          if (!in.ReadUInt8(&l) || !in.ReadUInt8(&t) || !in.ReadUInt8(&rt) || !in.ReadUInt8(&b) || !in.ReadInt8(&weight))
            return Refuse("truncated rectangle");
          // Equal edges pass, giving an empty rectangle, and so does a right edge equal to the
          // window width, because it is exclusive.
          if (l > rt || t > b || rt > w || b > h) return Refuse("rectangle outside the window");
          left.push_back(l);
          top.push_back(t);
          right.push_back(rt);
          bottom.push_back(b);
          weights.push_back(weight);
        }
        feature.SetRectangles(channel, left, top, right, bottom, weights, width, height);
        float leftFloat, rightFloat;
        if (!in.ReadFloat32(&leftFloat) || !in.ReadFloat32(&rightFloat) || !in.ReadFloat32(&threshold))
          return Refuse("truncated stump");
        leftValue = leftFloat;
        rightValue = rightFloat;
      } else {
        uint32_t x, y, cw, ch, qLeft, qRight;
        if (!in.ReadUInt8(&x) || !in.ReadUInt8(&y) || !in.ReadUInt8(&cw) || !in.ReadUInt8(&ch) || !in.ReadUInt16(&qLeft) ||
            !in.ReadUInt16(&qRight) || !in.ReadFloat32(&threshold))
          return Refuse("truncated weak classifier");
        std::vector<PatternRect> rects;
        // Expanded here for the bounds check only; SetRectangles expands it again. Checking before
        // mirroring is enough, since a rectangle inside the window stays inside when flipped.
        if (!ExpandPattern(int(code / 10), x, y, cw, ch, &rects)) return Refuse("pattern");
        for (const PatternRect& r : rects)
          if (r.x + r.w > w || r.y + r.h > h) return Refuse("rectangle outside the window");
        feature.SetRectangles(channel, int(code / 10), x, y, cw, ch, mirror, width, height);
        // Maps 0..65535 linearly onto the stage's range: 0 gives the minimum, 65535 the maximum,
        // and 32768 in -1..1 gives about 0.000015.
        leftValue = double(qLeft) * double(float(leftMax - leftMin)) / 65535.0 + double(leftMin);
        rightValue =
            double(qRight) * double(float(rightMax - rightMin)) / 65535.0 + double(rightMin);
      }
      // Feature and stump must be appended together, as they are matched by index only; the
      // stump's own feature pointer stays empty.
      mFeatures.push_back(std::move(feature));
      mStumps.emplace_back(nullptr, double(threshold), leftValue, rightValue);
    }
  }
  // Reached only after the last stage has been read, so a refused file never sets these members.
  mFeatureSources = params;
  mStageCount = stages;
  mWindowWidth = width;
  mWindowHeight = height;
  return status::kOk;
}

}  // namespace tavri
