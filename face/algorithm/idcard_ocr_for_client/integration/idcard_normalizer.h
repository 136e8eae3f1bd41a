// The identity-number reader: from the eye corners of the card portrait it
// places a search rectangle over the number line of a card front, finds the
// 18 character boxes in it and reads each with a one-versus-all linear SVM
// over HOG features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config/composite_parameter.h"
#include "common/config/model.h"
#include "common/image/image_base_cimg.h"
#include "common/image/image_utility.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "common/utility/geometry.h"
#include "face/common/face_result.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {

using face::module::IdcardNumberResult;
using face::module::IdcardOcrResult;

class IdcardNormalizerParam : public CompositeParameter {
 public:
  // Every key is optional. -10300 for a text that does not parse (plain or
  // complemented), a getter's code, -10309 for a value of the wrong type, and
  // -10031 for a set the reader cannot work with: "idDigitals" other than 18,
  // "hogBinSize" below 1, a patch under three cells a side, "enlarge" below 0.
  int Load(const std::string& config) override;
  // The shape checks of Load; 0 or -10031.
  int Validate() const;

  double mDetectX = -7.0;  // search rectangle, in eye distances from the left eye
  double mDetectY = 2.4;
  double mDetectW = 10.3;
  double mDetectH = 3.3;
  int32_t mWidth = 32;      // classifier patch
  int32_t mHeight = 48;
  int32_t mHogBinSize = 3;
  int32_t mWindowsRatio = 12;  // binarisation window = region height / ratio
  int32_t mEnlarge = 2;        // margin added around each character box
  int32_t mFillSize = 30;      // smallest connected region kept
  int32_t mIdDigitals = 18;
  bool mNotUseNameNormalizer = false;
};

class IdcardNormalizerModel : public LeafModel {
 public:
  // "common_path" and "modelPath" (both required).
  int Load(const std::string& config) override;

  std::string mModelFile;  // "common_path" + "modelPath"
};

// The working record of one Normalize call.
struct NormalizerWork {
  double scale = 1.0;  // frame coordinates to working image
  Rect eyeLineRect;
  Rect searchRect;
  std::vector<Rect> digitBoxes;  // working-image coordinates
  double bestLevel = 0.0;        // binarisation level of the kept boxes
};

// The classifier feature of an identity-number character crop: the crop
// resized linearly to width x height, HOG cells of binSize (one grid) and the
// window (1, 1, width, height) without the outside flag.
int ComputeIdDigitFeature(const ImageBaseCImg<unsigned char>& crop, int width, int height, int binSize,
                          std::vector<double>* feature);

class IdcardNormalizer {
 public:
  // Binarisation levels of the line search, in the order tried.
  static constexpr double kLevels[4] = {0.27, 0.1, 0.06, 0.01};
  // The largest side of a working image scaled up for a small eye distance.
  static constexpr unsigned kMaxWorkingSide = 4096;

  // 0; -10008 without a model; -10031 for a parameter set Load refuses; the
  // classifier's load code (-10004, -10001); -14 when its dimension is not
  // (width / hogBinSize) x (height / hogBinSize) x 31.
  int Init(const IdcardNormalizerParam& param, const IdcardNormalizerModel* model);

  // Reads the number of a card front (RGB) whose portrait has aligned eye
  // corners. 0; -6201 for a face less than two face widths from the left
  // edge, fewer than 18 boxes or (requireNumberPastEyes) a number ending left
  // of the eye-line centre; -6200 without a usable search rectangle; -6206
  // when the print-colour check fails; -10001 when the name-field
  // rectification is configured; -3403 for a missing eye corner; the code of
  // a failing image or classifier step.
  int Normalize(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& portrait,
                IdcardNumberResult* number, IdcardOcrResult* ocr, bool checkPrintColor,
                bool requireNumberPastEyes);

  // Card geometry: *working points at frame, or at scaled holding the frame
  // scaled so that the eye distance lies in [50, 100].
  int LocateNumberRegion(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& portrait,
                         NormalizerWork* work, ImageBaseCImg<unsigned char>* scaled,
                         const ImageBaseCImg<unsigned char>** working) const;

  // Segmentation and reading of the number line.
  int FindNumberLine(const ImageBaseCImg<unsigned char>& image, NormalizerWork& work,
                     std::vector<Rect>* boxes, IdcardNumberResult* number);
  int BinarizeRegion(const ImageBaseCImg<unsigned char>& image, const Rect& region, int window,
                     double level, ImageBaseCImg<unsigned char>* binary) const;
  int SegmentNumberLine(const ImageBaseCImg<unsigned char>& binary, const NormalizerWork& work,
                        std::vector<Rect>* boxes, int* count, double* distanceSum);
  int MergeTouchingBoxes(std::vector<Rect>& boxes, std::vector<int>& indices) const;
  int SearchDigitLine(const std::vector<Rect>& candidates, std::vector<int>* pair,
                      std::vector<Rect>* lineBoxes, int* bestCount, double* bestSum, double minSpan);

  // Character reading and the print-colour check.
  int ClassifyDigit(const ImageBaseCImg<unsigned char>& crop, int* classId, double* scoreSum,
                    std::vector<double>* charScores) const;
  int CheckPrintColor(const ImageBaseCImg<unsigned char>& image, const NormalizerWork& work,
                      IdcardOcrResult* ocr) const;
  int GetPrintColor(const ImageBaseCImg<unsigned char>& image, const Rect& region, const NormalizerWork& work,
                    bool greenBlue, std::vector<double>* color) const;
  int BinarizeByGreenBlue(const ImageBaseCImg<unsigned char>& image, const Rect& region,
                          ImageBaseCImg<unsigned char>* binary) const;

  // Turns digitBoxes (and, with rotateImage, the image into rotated) so that
  // the number line is level; *deskewed points at the image to use next.
  int DeskewByNumberLine(const ImageBaseCImg<unsigned char>& image, NormalizerWork* work, bool rotateImage,
                         ImageBaseCImg<unsigned char>* rotated,
                         const ImageBaseCImg<unsigned char>** deskewed) const;

 private:
  // window = region height / windowsRatio, at least 4.
  int LineWindow(const Rect& region) const;
  // The spacing test of a full line over the given candidates.
  bool HasEvenSpacing(const std::vector<Rect>& candidates, const std::vector<int>& members);

  IdcardNormalizerParam mParam;
  const IdcardNormalizerModel* mpModel = nullptr;
  SVM1vALLPredictor mDigitClassifier;

  // Buffers of the line search, kept across frames; a copy of the reader
  // starts with fresh ones.
  struct LineBuffers {
    LineBuffers() : binarization(grey) {}
    LineBuffers(const LineBuffers&) : LineBuffers() {}
    LineBuffers& operator=(const LineBuffers&) { return *this; }

    ImageBaseCImg<unsigned char> crop, grey, binary;
    ImageBinarization binarization;  // over grey
    std::vector<Rect> regions;
    std::vector<int> values;
    std::vector<std::vector<Point2Di>> pixels;
  };
  LineBuffers mLine;
  std::vector<Point2Df> mExpected;
  std::vector<int> mMatched;
  std::vector<int> mBestList;
  std::vector<Point2Df> mCentres;
  std::vector<double> mGaps;
};

}  // namespace tavri
