/*
 * Decides whether two consecutive faces belong together, by one of three classifiers that compare
 * landmark boxes, detection status and angles, or block colour histograms. Each parameter class
 * reads its JSON through LoadParam; Init then copies that set into the classifier, and Classify
 * works from the copy. Classify first resets the result to undecided, then gathers its
 * measurements and applies the thresholds. In the histogram classifier, BuildBlockRects picks
 * matching blocks, and each block's histogram comes from the face's cached JSON or from
 * ComputeBlockHistogram. Blocks are paired by index, so both faces must list them in the same
 * order.
 */
#include "face/module/facial_action/common/face_continuity/face_continuity_classifier.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <json/writer.h>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// Clears what an earlier call left in a reused result, so that an early return cannot carry an old
// verdict, score or detail.
void StartUndecided(FaceContinuityResult* out) {
  out->result = FaceContinuityResult::kUndecided;
  out->score = 0.0;
  out->detail = Json::Value();
}

// Runs the getters in order; the first non-zero code ends the load.
template <typename... Getters>
int ReadInOrder(Getters&&... getters) {
  // The comma fold runs from left to right, and once code is non-zero the conditional skips the
  // remaining getters. If the second and fifth keys are both bad, the caller gets the code of the
  // second.
  int code = status::kOk;
  ((code == status::kOk ? (code = getters()) : code), ...);
  return code;
}

// Reads into a local set and moves it to param only after body succeeds, which is what keeps param
// unchanged on failure.
template <typename ParamT, typename Body>
int LoadParam(const std::string& config, ParamT* param, Body&& body) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    int code = helper.LoadFromString(config, true);
    if (code != 0) return code;
    // A fresh object, so an optional key that is absent takes its class default and not the value
    // of an earlier Load.
    ParamT loaded;
    code = body(helper, &loaded);
    if (code != 0) return code;
    *param = std::move(loaded);
    return status::kOk;
  });
}

// Pose class of the box classifier: the status decides, then the yaw.
int BoxPoseClass(const FaceResult& face) {
  // Only 1 and 2 settle the class here; any other status falls through to the yaw. The limits
  // themselves count as frontal: a yaw of 15 gives 0, a yaw of 16 gives 2.
  const int status = face.mFaceDet.mDetStatus;
  if (status == 1 || status == 2) return status;
  if (face.mFacePose.mAngleY < -15) return 1;
  if (face.mFacePose.mAngleY > 15) return 2;
  return 0;
}

// Pose class of the colour classifier: any non-zero status is its own class.
int ColourPoseClass(const FaceResult& face) {
  // Unlike BoxPoseClass, a status such as 3 is returned as it is, and the yaw limits are 20
  // instead of 15.
  const int status = face.mFaceDet.mDetStatus;
  if (status != 0) return status;
  if (face.mFacePose.mAngleY < -20) return 1;
  if (face.mFacePose.mAngleY > 20) return 2;
  return 0;
}

const FacialLandmarks& LandmarksOf(const FaceResult& face) { return face.mFaceAlign.mLandmarks; }

}  // namespace

// ---- landmark face boxes ----

int FaceRectBasedFaceContinuityClassifierParam::Load(const std::string& config) {
  return LoadParam(config, this, [](const JsonConfigHelper& h, FaceRectBasedFaceContinuityClassifierParam* p) {
    return ReadInOrder([&] { return h.GetDouble("min_overlap_ratio_threshold", &p->mMinOverlapRatioThreshold); },
                       [&] { return h.GetDouble("min_area_ratio_threshold", &p->mMinAreaRatioThreshold); },
                       [&] { return h.GetInt("min_face_pos_x", &p->mMinFacePosX); },
                       [&] { return h.GetInt("max_face_pos_x", &p->mMaxFacePosX); },
                       [&] { return h.GetInt("min_face_pos_y", &p->mMinFacePosY); },
                       [&] { return h.GetInt("max_face_pos_y", &p->mMaxFacePosY); },
                       [&] { return h.GetIntArray("landmark_ids_bound", &p->mLandmarkIdsBound); });
  });
}

// The cast comes before the copy, so a failed Init leaves the earlier parameter set in place.
int FaceRectBasedFaceContinuityClassifier::Init(const Model* /*model*/, const Parameter* param) {
  const FaceRectBasedFaceContinuityClassifierParam* own = nullptr;
  const int code = CastMember(param, &own);
  if (code != 0) return code;
  mParam = *own;
  return status::kOk;
}

int FaceRectBasedFaceContinuityClassifier::Classify(const ImageBaseCImg<unsigned char>& image1,
                                                    const FaceResult& face1,
                                                    const ImageBaseCImg<unsigned char>& /*image2*/,
                                                    const FaceResult& face2, FaceContinuityResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  StartUndecided(out);
  // Signed 64-bit values let width - 200 go negative for an image narrower than 200 pixels, where
  // unsigned arithmetic would wrap to a huge width. The clamps then bring the results back to the
  // range of the target type.
  const int64_t width = image1.GetWidth();
  const int64_t height = image1.GetHeight();
  // These lines overwrite the loaded limits, and GetParam shows the window of the latest call.
  // Because Classify writes to the member, one object must not run two calls at the same time.
  mParam.mMinFacePosX = 100;
  mParam.mMaxFacePosX = ClampToInt(width - 100);
  mParam.mMinFacePosY = 0;
  mParam.mMaxFacePosY = ClampToInt(height);
  // The same window as a rectangle. For an image 640 wide it starts at 100 and is 440 wide, so it
  // ends at 540, which equals width - 100.
  const Rect window(100, 0, ClampToUnsigned(width - 200), ClampToUnsigned(height));

  const int c1 = BoxPoseClass(face1);
  const int c2 = BoxPoseClass(face2);
  const Rect& box1 = LandmarksOf(face1).mFaceRect;
  const Rect& box2 = LandmarksOf(face2).mFaceRect;
  const double overlap = box1.GetOverlapRatio(box2);
  // A1/A2 or A2/A1 below the threshold is the smaller over the larger below it.
  const double a1 = double(box1.GetArea64());
  const double a2 = double(box2.GetArea64());
  // Ordering the areas makes the ratio independent of which face grew: 10000 against 4000 gives
  // 0.4 either way.
  const double larger = a1 > a2 ? a1 : a2;
  const double smaller = a1 > a2 ? a2 : a1;
  // The area test needs equal pose classes, since a turning head changes its box without being
  // another face. The test for larger > 0 avoids dividing zero by zero when both boxes are empty.
  const bool areaJump = c1 == c2 && larger > 0.0 && smaller / larger < mParam.mMinAreaRatioThreshold;
  out->result = overlap < mParam.mMinOverlapRatioThreshold || areaJump ? FaceContinuityResult::kDiscontinuous
                                                                        : FaceContinuityResult::kContinuous;

  // This second test looks at face 2 alone and can only turn the answer to discontinuous; it never
  // restores continuity.
  if (face2.mFaceDet.mEnabled && face2.mFaceAlign.mEnabled) {
    std::vector<Point2Df> points;
    points.reserve(mParam.mLandmarkIdsBound.size());
    for (const int id : mParam.mLandmarkIdsBound) {
      // The point starts at the origin, which lies left of the window's first column at 100, so a
      // single absent id can pull the bound outside the window.
      Point2Df p{0.0, 0.0};
      LandmarksOf(face2).GetPoint(id, &p);  // an absent id counts as (0, 0)
      points.push_back(p);
    }
    Rect bound(points);
    // The margin makes the test fire slightly before the landmarks themselves leave: a bound 200
    // wide is tested as about 220, some 10 pixels more on each side.
    bound.ScaleAroundCenter(1.1);
    // Class 0 still admits a yaw of exactly 15, which the strict comparison excludes. A face
    // turned further, or tilted by 15 or more about X, is not held to the window.
    if (!bound.IsInside(window) && c2 == 0 && std::fabs(face2.mFacePose.mAngleY) < 15 &&
        std::fabs(face2.mFacePose.mAngleX) < 15) {
      out->result = FaceContinuityResult::kDiscontinuous;
    }
  }
  // The overlap is reported whichever test decided, so a discontinuous answer caused by area or
  // window can carry a high score.
  out->score = overlap;
  return status::kOk;
}

// ---- head pose ----

int FacePoseBasedFaceContinuityClassifierParam::Load(const std::string& config) {
  return LoadParam(config, this, [](const JsonConfigHelper& h, FacePoseBasedFaceContinuityClassifierParam* p) {
    return ReadInOrder([&] { return h.GetDouble("x_max_delta_frontal", &p->mXMaxDeltaFrontal); },
                       [&] { return h.GetDouble("y_max_delta_frontal", &p->mYMaxDeltaFrontal); },
                       [&] { return h.GetDouble("z_max_delta_frontal", &p->mZMaxDeltaFrontal); },
                       [&] { return h.GetDouble("y_min_for_side", &p->mYMinForSide); });
  });
}

int FacePoseBasedFaceContinuityClassifier::Init(const Model* /*model*/, const Parameter* param) {
  const FacePoseBasedFaceContinuityClassifierParam* own = nullptr;
  const int code = CastMember(param, &own);
  if (code != 0) return code;
  mParam = *own;
  return status::kOk;
}

// Works from the detection statuses and angles alone; neither image is read and the score stays 0.
int FacePoseBasedFaceContinuityClassifier::Classify(const ImageBaseCImg<unsigned char>& /*image1*/,
                                                    const FaceResult& face1,
                                                    const ImageBaseCImg<unsigned char>& /*image2*/,
                                                    const FaceResult& face2, FaceContinuityResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  StartUndecided(out);
  if (!face1.mFaceDet.mEnabled || !face2.mFaceDet.mEnabled) return status::kInvalidValue;
  const int s1 = face1.mFaceDet.mDetStatus;
  const int s2 = face2.mFaceDet.mDetStatus;
  bool continuous = false;
  // Equal non-zero statuses are continuous without looking at the angles. Two faces of status 0
  // must differ by less than the limit in both X and Y; a difference equal to the limit is already
  // a break.
  if (s1 == s2) {
    continuous = s1 != 0 ||
                 (std::fabs(face1.mFacePose.mAngleX - face2.mFacePose.mAngleX) < mParam.mXMaxDeltaFrontal &&
                  std::fabs(face1.mFacePose.mAngleY - face2.mFacePose.mAngleY) < mParam.mYMaxDeltaFrontal);
  } else if (s1 == 0 || s2 == 0) {
    // Exactly one face has status 0. It must already be turned far enough for the change of status
    // to be plausible: with a limit of 10, a yaw of 14 or -14 is continuous and a yaw of 6 is not.
    const FaceResult& frontal = s1 == 0 ? face1 : face2;
    continuous = std::fabs(frontal.mFacePose.mAngleY) > mParam.mYMinForSide;
  }
  // Two different non-zero statuses, such as 1 and 2, matched no branch above and so end as
  // discontinuous.
  out->result = continuous ? FaceContinuityResult::kContinuous : FaceContinuityResult::kDiscontinuous;
  return status::kOk;
}

// ---- colour histograms ----

int ColorHistogramBasedFaceContinuityParam::Load(const std::string& config) {
  return LoadParam(config, this, [](const JsonConfigHelper& h, ColorHistogramBasedFaceContinuityParam* p) {
    if (h.HasKey("enable_check_face_pose")) {
      const int code = h.GetBool("enable_check_face_pose", &p->mEnableCheckFacePose);
      if (code != 0) return code;
    }
    Json::Value meanShape;
    int code = ReadInOrder(
        [&] { return h.GetDouble("threshold_for_discontinuity", &p->mThresholdForDiscontinuity); },
        [&] { return h.GetDouble("threshold_for_continuity", &p->mThresholdForContinuity); },
        [&] { return h.GetInt("block_split_num", &p->mBlockSplitNum); },
        [&] { return h.GetInt("color_bin_size", &p->mColorBinSize); },
        [&] { return h.GetDouble("rect_shift_ratio_for_y_rot", &p->mRectShiftRatioForYRot); },
        [&] { return h.GetInt("resized_width", &p->mResizedWidth); },
        [&] { return h.GetInt("resized_height", &p->mResizedHeight); },
        [&] { return h.GetIntArray("inner_landmark_ids", &p->mInnerLandmarkIds); },
        [&] { return h.GetIntArray("left_landmark_ids", &p->mLeftLandmarkIds); },
        [&] { return h.GetIntArray("right_landmark_ids", &p->mRightLandmarkIds); },
        [&] { return h.GetDouble("rect_size", &p->mRectSize); },
        [&] { return h.GetIntArray("frontal_view_landmark_ids", &p->mFrontalViewLandmarkIds); },
        [&] { return h.GetIntArray("side_view_landmark_ids", &p->mSideViewLandmarkIds); },
        [&] {
          // Looking up an absent member in jsoncpp yields a null value, not an error, so the key
          // is tested first to report it as missing.
          if (!h.HasKey("frontal_view_mean_shape")) return status::kJsonKeyMissing;
          meanShape = h.GetRoot()["frontal_view_mean_shape"];
          return status::kOk;
        });
    if (code != 0) return code;
    // The bin size and split number are later used as divisors, so zero must not pass. A bin size
    // above 256 would make 256 / size zero and leave no bins at all.
    if (p->mColorBinSize < 1 || p->mColorBinSize > 256 || p->mBlockSplitNum < 1 || p->mResizedWidth < 1) {
      return status::kInvalidValue;
    }
    FacialLandmarks shape;
    code = shape.FromJson(meanShape);
    if (code != 0) return code;
    // Each id list is resolved against the same shape, and points[i] belongs to ids[i].
    for (const auto& [ids, points] : {std::make_pair(&p->mFrontalViewLandmarkIds, &p->mFrontalViewMeanShapePoints),
                                      std::make_pair(&p->mSideViewLandmarkIds, &p->mSideViewMeanShapePoints)}) {
      points->clear();
      for (const int id : *ids) {
        Point2Df point{0.0, 0.0};
        code = shape.GetPoint(id, &point);
        // Here an absent id fails the whole load, whereas the box classifier replaces one by the
        // origin.
        if (code != 0) return code;
        points->push_back(point);
      }
    }
    return status::kOk;
  });
}

// Builds the array locally and moves it to out at the end, so a rectangle that fails to convert
// leaves out as it was.
int ColorHistogramsToJson(const std::vector<Rect>& rects, const std::vector<std::vector<float>>& hists,
                          Json::Value* out) {
  if (out == nullptr || rects.size() != hists.size()) return status::kInvalidInput;
  Json::Value blocks(Json::arrayValue);
  for (size_t b = 0; b < rects.size(); ++b) {
    Json::Value block(Json::objectValue);
    int code = rects[b].ToJson(&block["rect"]);
    if (code != 0) return code;
    // Assigning an array first makes an empty histogram come out as [] and not as null, which
    // ColorHistogramsFromJson would reject.
    Json::Value& values = block["color_hist"] = Json::Value(Json::arrayValue);
    for (const float v : hists[b]) values.append(double(v));
    blocks.append(std::move(block));
  }
  *out = std::move(blocks);
  return status::kOk;
}

// Adds to the cache without clearing it. Blocks read before a failure stay in it, and a repeated
// rectangle replaces the earlier histogram.
int ColorHistogramsFromJson(const Json::Value& blocks, ColorHistogramCache* out) {
  if (out == nullptr) return status::kInvalidInput;
  return CatchJsonErrors([&] {
    // Null means that no histograms were stored; it adds nothing and is not an error.
    if (blocks.isNull()) return status::kOk;
    if (!blocks.isArray()) return status::kJsonTypeError;
    for (const Json::Value& block : blocks) {
      // The object test must come first, because isMember is not valid on a number, string or
      // array.
      if (!block.isObject() || !block.isMember("rect") || !block.isMember("color_hist")) {
        TAVRI_LOG(kLogError) << "no such keys: rect or color_hist, your value: " << block.toStyledString();
        return status::kColourHistogramAbsent;
      }
      Rect rect;
      int code = rect.FromJson(block["rect"]);
      if (code != 0) return code;
      const Json::Value& values = block["color_hist"];
      if (!values.isArray()) return status::kJsonTypeError;
      std::vector<float> hist;
      hist.reserve(values.size());
      for (const Json::Value& v : values) {
        // Without this test asFloat would turn a null into 0 and hide a damaged histogram.
        if (!v.isNumeric()) return status::kJsonTypeError;
        hist.push_back(v.asFloat());
      }
      (*out)[{rect.x, rect.y, rect.width, rect.height}] = std::move(hist);
    }
    return status::kOk;
  });
}

int ColorHistogramBasedFaceContinuity::Init(const Model* /*model*/, const Parameter* param) {
  const ColorHistogramBasedFaceContinuityParam* own = nullptr;
  const int code = CastMember(param, &own);
  if (code != 0) return code;
  mParam = *own;
  // Set only after the copy succeeded. If a later Init fails, the earlier parameters and this flag
  // both remain valid.
  mInitialized = true;
  return status::kOk;
}

namespace {

// n x n blocks of box scaled by 0.9 about its centre, column by column;
// false when a block would be empty.
bool CutBlocks(Rect box, int n, std::vector<Rect>* out) {
  box.ScaleAroundCenter(0.9);
  // Integer division drops the remainder: a scaled box 90 wide with n = 4 gives blocks 22 wide and
  // leaves the last 2 columns unused.
  const unsigned w = box.width / unsigned(n);
  const unsigned h = box.height / unsigned(n);
  if (w == 0 || h == 0) return false;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // The offsets are computed in 64 bits so that they cannot overflow before the clamp. Block
      // (i, j) lands at index i * n + j, the order on which the comparison of two faces relies.
      out->emplace_back(ClampToInt(int64_t(box.x) + int64_t(i) * w),
                        ClampToInt(int64_t(box.y) + int64_t(j) * h), w, h);
    }
  }
  return true;
}

// Takes the box from all landmarks, not from the stored mFaceRect that the box classifier uses.
int LandmarkBox(const FaceResult& face, Rect* out) {
  std::vector<Point2Df> points;
  const int code = LandmarksOf(face).GetAllPoints(&points);
  if (code != 0) return code;
  *out = Rect(points);
  return status::kOk;
}

}  // namespace

// Ends in an error code, in kOk with both lists empty, or in kOk with n * n rectangles in each.
// Classify takes the empty case as undecided.
int ColorHistogramBasedFaceContinuity::BuildBlockRects(const FaceResult& face1, const FaceResult& face2,
                                                       std::vector<Rect>* rects1,
                                                       std::vector<Rect>* rects2) const {
  rects1->clear();
  rects2->clear();
  const int n = mParam.mBlockSplitNum;
  // Before Init the split number is still 0, and CutBlocks would divide by it.
  if (n < 1) return status::kOk;
  if (face1.mFaceDet.mEnabled && face2.mFaceDet.mEnabled) {
    if (ColourPoseClass(face1) != 0 || ColourPoseClass(face2) != 0) return status::kOk;
    // Two faces can both be of class 0 and still differ too much: yaws of -8 and 7 are 15 apart
    // and yield no blocks while the check is on.
    if (mParam.mEnableCheckFacePose &&
        (std::fabs(face1.mFacePose.mAngleX - face2.mFacePose.mAngleX) >= 10 ||
         std::fabs(face1.mFacePose.mAngleY - face2.mFacePose.mAngleY) >= 10)) {
      return status::kOk;
    }
    Rect box1, box2;
    int code = LandmarkBox(face1, &box1);
    if (code == 0) code = LandmarkBox(face2, &box2);
    if (code != 0) return code;
    // The first list may already be filled when the second box fails, so both are cleared to keep
    // their lengths equal.
    if (!CutBlocks(box1, n, rects1) || !CutBlocks(box2, n, rects2)) rects1->clear(), rects2->clear();
    return status::kOk;
  }
  // One face without detection: the blocks of face 2 serve for both.
  Rect box;
  // Reached when either face lacks detection, yet the class and box always come from face 2.
  const int cls = ColourPoseClass(face2);
  if (cls == 0) {
    const int code = LandmarkBox(face2, &box);
    if (code != 0) return code;
  } else {
    // The profile box of the side the face turned to, moved towards the
    // side of the head that stays in view.
    // Without the eye and mouth points there is no box, and no blocks.
    if (LandmarksOf(face2).GetFaceRect(&box, cls == 2 ? 4 : 5) != 0) box = Rect();
    // Class 2 moves the box left, any other non-zero class moves it right. A ratio of 0.25 and a
    // width of 120 shift it by 30 pixels.
    const int64_t shift = TruncateToInt(mParam.mRectShiftRatioForYRot * box.width);
    box.x = ClampToInt(cls == 2 ? int64_t(box.x) - shift : int64_t(box.x) + shift);
  }
  // Both lists name the same image area, so each image is sampled at the place where face 2 is.
  if (CutBlocks(box, n, rects2)) *rects1 = *rects2;
  else rects2->clear();
  return status::kOk;
}

// Crops and scales the block, then fills 2m bins per channel, centred on that channel's mean. Each
// intensity shares its weight between two neighbouring bins, so a small change of value moves
// weight gradually and does not jump a whole bin.
int ColorHistogramBasedFaceContinuity::ComputeBlockHistogram(const ImageBaseCImg<unsigned char>& image,
                                                             const Rect& block,
                                                             std::vector<float>* out) const {
  out->clear();
  // A block that hangs over the border is measured on its visible part only.
  const Rect clipped = block.GetIntersection(Rect(0, 0, image.GetWidth(), image.GetHeight()));
  if (clipped.width == 0 || clipped.height == 0) return status::kOk;
  ImageBaseCImg<unsigned char> crop;
  int code = image.GetCrop(&crop, clipped);
  if (code != 0) return code;
  ImageBaseCImg<unsigned char> scaled;
  code = crop.GetScaled(&scaled, 0, double(mParam.mResizedWidth) / double(clipped.width));
  if (code != 0) return code;
  const size_t pixels = size_t(scaled.GetWidth()) * scaled.GetHeight();
  // Returning here also protects the divisions by pixels below.
  if (pixels == 0 || scaled.GetChannels() < 3) return status::kOk;

  const int c = mParam.mColorBinSize;
  const int m = 256 / c;
  // Sized only after the steps that can fail or find nothing, because Classify reads an empty
  // vector as a block without pixels. A bin size of 16 gives m = 16 and 96 bins, 32 for each
  // channel.
  out->assign(size_t(6 * m), 0.0f);
  const unsigned char* data = scaled.GetData();
  for (int channel = 0; channel < 3; ++channel) {
    const unsigned char* plane = data + size_t(channel) * pixels;
    // Counting first means the bin arithmetic runs at most 256 times per channel, however many
    // pixels there are.
    int64_t counts[256] = {};
    int64_t sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
      ++counts[plane[i]];
      sum += plane[i];
    }
    // Measuring from the mean cancels an even change of brightness: if every value rises by 10
    // without clipping, the mean rises too and the bins stay the same.
    const int mean = RoundHalfAwayFromZero(std::round(float(sum) / float(pixels)));
    float* bins = out->data() + size_t(channel) * size_t(2 * m);
    for (int v = 0; v < 256; ++v) {
      const int64_t k = counts[v];
      if (k == 0) continue;
      const int p = RoundHalfAwayFromZero(std::round(float(v - mean) / float(c)));
      const int q = m + p;
      // The share of bin q is r / c and the rest goes to bin q - 1. With c = 16, mean 100 and v =
      // 110, p is 1, q is 17 and r is 2, so bin 17 gets 0.125 of the count and bin 16 gets 0.875.
      // At v = 100 the two bins get half each.
      const int r = std::abs(c * p + mean - v - c / 2);
      const float s = float(r) / float(c) * float(k);
      // Intensities far from the mean may fall beyond the 2m bins: skipped.
      if (q > 0 && q - 1 < 2 * m) bins[q - 1] += float(k) - s;
      if (p < m && q >= 0) bins[q] += s;
    }
  }
  // Dividing by the pixel count makes blocks of different sizes comparable. Since out-of-range
  // shares were dropped, a channel may sum to less than 1.
  for (float& bin : *out) bin /= float(pixels);
  return status::kOk;
}

int ColorHistogramBasedFaceContinuity::Classify(const ImageBaseCImg<unsigned char>& image1,
                                                const FaceResult& face1,
                                                const ImageBaseCImg<unsigned char>& image2,
                                                const FaceResult& face2, FaceContinuityResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  StartUndecided(out);
  // Must precede any use of the parameters: the bin size is 0 until Init and is a divisor further
  // down.
  if (!mInitialized) return status::kNotInitialized;
  if (!face1.mFaceAlign.mEnabled || !face2.mFaceAlign.mEnabled) {
    TAVRI_LOG(kLogError) << "alignment is not enabled";
    return status::kInvalidValue;
  }
  if (image1.GetChannels() < 3 || image2.GetChannels() < 3) return status::kWrongChannelCount;
  std::vector<Rect> rects1, rects2;
  int code = BuildBlockRects(face1, face2, &rects1, &rects2);
  if (code != 0) return code;
  if (rects1.empty() || rects2.empty()) return status::kOk;
  if (rects1.size() != rects2.size()) {
    TAVRI_LOG(kLogError) << "rect1 size: " << rects1.size();
    TAVRI_LOG(kLogError) << "rect2 size: " << rects2.size();
    return status::kInvalidInput;
  }

  // One cache for each face, because both may use the same rectangles while their histograms come
  // from different images.
  ColorHistogramCache caches[2];
  const FaceResult* faces[2] = {&face1, &face2};
  for (int f = 0; f < 2; ++f) {
    const Json::Value& info = faces[f]->mAdditionalInfoSet;
    // A face without stored histograms keeps an empty cache, and its blocks are computed from the
    // image.
    if (!info.isObject() || !info.isMember("color_histogram")) continue;
    // The outer guard covers the two lookups, which can throw on a value that is not an object
    // before ColorHistogramsFromJson sets up its own.
    code = CatchJsonErrors([&] { return ColorHistogramsFromJson(info["color_histogram"]["color_hist"], &caches[f]); });
    if (code != 0) return code;
  }

  // Must agree with the size that ComputeBlockHistogram assigns, since the comparison below
  // indexes every histogram up to this count.
  const size_t binCount = size_t(6 * (256 / mParam.mColorBinSize));
  const ImageBaseCImg<unsigned char>* images[2] = {&image1, &image2};
  const std::vector<Rect>* rects[2] = {&rects1, &rects2};
  std::vector<std::vector<float>> hists[2];
  for (int f = 0; f < 2; ++f) {
    hists[f].resize(rects[f]->size());
    for (size_t b = 0; b < rects[f]->size(); ++b) {
      const Rect& r = (*rects[f])[b];
      const auto cached = caches[f].find({r.x, r.y, r.width, r.height});
      // A rectangle that is off by one pixel misses the cache, and a stored histogram of another
      // length is ignored and computed anew.
      if (cached != caches[f].end() && cached->second.size() == binCount) {
        hists[f][b] = cached->second;
        continue;
      }
      code = ComputeBlockHistogram(*images[f], r, &hists[f][b]);
      if (code != 0) return code;
      if (hists[f][b].empty()) return status::kOk;  // a block with no pixels: undecided
    }
  }

  double sum = 0.0;
  for (size_t b = 0; b < rects1.size(); ++b) {
    for (size_t i = 0; i < binCount; ++i) {
      const double diff = double(hists[0][b][i]) - double(hists[1][b][i]);
      sum += diff * diff;
    }
  }
  // The mean over blocks keeps the thresholds independent of the split number: block sums of 0.02
  // and 0.06 give 0.04.
  const double d = sum / double(rects1.size());
  out->score = d;
  // A distance between the two thresholds, or equal to one of them, keeps the undecided result but
  // still reports its score.
  if (d < mParam.mThresholdForContinuity) {
    out->result = FaceContinuityResult::kContinuous;
  } else if (d > mParam.mThresholdForDiscontinuity) {
    out->result = FaceContinuityResult::kDiscontinuous;
  }
  // Each entry has the array form that ColorHistogramsFromJson reads, so it can serve as stored
  // histograms for a later call. It reaches out only when both faces converted; on failure the
  // detail stays empty although result and score are already set.
  Json::Value detail(Json::objectValue);
  code = ColorHistogramsToJson(rects1, hists[0], &detail["face1"]);
  if (code == 0) code = ColorHistogramsToJson(rects2, hists[1], &detail["face2"]);
  if (code != 0) return code;
  out->detail = std::move(detail);
  return status::kOk;
}

}  // namespace module
}  // namespace face
}  // namespace tavri
