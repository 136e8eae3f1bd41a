// The card-back aligner: finds the validity-date line in the lower part of
// the detected card, decides whether it is a long-term line and cuts one
// image per date character for the recogniser.
#pragma once

#include <map>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {

// A group of boxes of similar height.
struct HeightGroup {
  double meanHeight = 0.0;
  std::vector<Rect> boxes;
};

// What one accepted binarisation level found.
struct DateLevelRecord {
  int noiseCount = 0;
  int largestRowSize = 0;
  std::vector<HeightGroup> groups;
  ImageBaseCImg<unsigned char> binary;
};

class IdcardBacksideAligner {
 public:
  // "common_path" must be present; "param": "enable_debug" (optional),
  // "klist" (required). -10302 / -10309.
  int Init(const JsonConfigHelper& config);

  // Cuts the date characters of the card image (RGB) out of the region below
  // the detected card box. 0 (also without a date result when the gap after
  // the label is not found); -10031 without a card box; -6251 when no level,
  // words, date row or pitch is usable; a failing step's code.
  int Align(const ImageBaseCImg<unsigned char>& frame, face::module::IdcardOcrResult* ocr) const;

  // 8-connected regions of equal value with at least minSize pixels.
  static int GetConnectedComponents(const ImageBaseCImg<unsigned char>& binary, int minSize,
                                    std::vector<Rect>* rects, std::vector<int>* values,
                                    std::vector<std::vector<Point2Di>>* pixels);
  static void MergeOverlappingBoxes(const std::vector<Rect>& in, std::vector<Rect>* out);
  // The x of the gap after the label; *x unchanged when no gap is found.
  static int FindWhiteSpace(const ImageBaseCImg<unsigned char>& binary, const std::vector<Rect>& boxes, int* x,
                            int weight, double height);
  static int PlaceDateBoxes(const Point2Df& start, const Point2Df& end, std::vector<Rect>* boxes, bool longTerm,
                            double height);
  static int RotateRectBounds(const Rect& in, Rect* out, double angle, double cx, double cy);

  // What a binarisation level is worth: its specks, height groups and the
  // size of the largest group.
  enum class LevelUse { kDropped, kCandidate, kTakenAtOnce };
  static LevelUse ClassifyLevel(int noiseCount, int groupCount, int largestRowSize);

  const std::vector<double>& GetLevels() const { return mKList; }

 private:
  bool mEnableDebug = false;
  std::vector<double> mKList;
};

}  // namespace tavri
