// The front-side card captor's model and parameter files, written by test
// code into one directory, and the card frames the captor is tested on.
//
// Portrait: OpenCV's frontal cascade converted at set-up, and an HSR model
// without stages whose mean shape holds the four eye corners ("left_eye_left",
// "left_eye_right", "right_eye_left", "right_eye_right") as fixed fractions
// of the detected box. The fractions are those of the synthetic card's eye
// corners in the box the detector finds on it, so the number the card lays
// out from its eyes is where the reader looks for it. No landmark filter.
// Reader: the rendered-glyph digit classifier, "not_use_name_normalizer" true.
// Sharpness: one compressed SVM per '0'-'9' on LBP features of the reader's
// boxes enlarged 1.5 times, sharp glyphs against the same glyphs blurred by
// a Gaussian of sigma 1.5 (w = difference of the class means, the boundary
// half-way between them); 'X' has none.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"
#include "common/utility/geometry.h"
#include "testsupport/synthetic_card.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace test {

class FrontCaptorFixture {
 public:
  // Card geometry (640 x 404, the default synthetic card).
  static constexpr int kCardWidth = 640;
  static constexpr int kCardHeight = 404;
  static constexpr int kReferenceDigit = 8;

  // The files go into a fresh temporary directory, removed with the fixture.
  FrontCaptorFixture();
  // The files go into dir (which must exist) and stay there.
  explicit FrontCaptorFixture(std::string dir);
  ~FrontCaptorFixture();
  FrontCaptorFixture(const FrontCaptorFixture&) = delete;
  FrontCaptorFixture& operator=(const FrontCaptorFixture&) = delete;

  // Writes every file; fails the running test (and returns false) on error.
  bool Write();

  const std::string& Dir() const { return mPath; }
  std::string File(const std::string& name) const { return mPath + "/" + name; }
  // Model path of the wrapper: the captor's two files are below it.
  std::string ModelFile() const { return File("front_idcard_auto_captor_model.json"); }
  std::string ParamFile() const { return File("front_idcard_auto_captor_config.json"); }
  // The files' content with "common_path" set, as the wrapper loads them.
  Json::Value ModelJson() const;
  Json::Value ParamJson() const;

  // The captor set up as the wrapper does, from param (ParamJson() or an
  // edited copy) and ModelJson(): the first failing code.
  int InitCaptor(face::module::FrontIdcardAutoCaptor* captor, const Json::Value& param) const;
  // The number reader of the captor's configuration; fails the running test on error.
  bool InitReader(IdcardNormalizerModel* model, IdcardNormalizer* reader) const;

  // Frames (RGB, card size).
  const SyntheticCardFront& Card() const { return mCard; }
  ImageBaseCImg<unsigned char> Good() const { return mCard.image; }
  // A bright patch above the number, left of the reference digit.
  ImageBaseCImg<unsigned char> GlarePatch() const;
  Rect GlarePatchRect() const;
  // count single bright pixels, 24 apart, above the number left of the reference digit.
  ImageBaseCImg<unsigned char> BrightDots(int count) const;
  // The number line blurred by a Gaussian of sigma 1.5.
  ImageBaseCImg<unsigned char> Blurred() const;
  // The whole card moved 8 pixels to the right.
  ImageBaseCImg<unsigned char> Shifted() const;
  // The portrait painted over with the card colour.
  ImageBaseCImg<unsigned char> NoPortrait() const;

 private:
  bool WritePortraitModels();
  bool WriteSharpnessModels();

  std::unique_ptr<TempDir> mTemp;
  std::string mPath;
  SyntheticCardFront mCard;
};

// The Gaussian blur of the number line (sigma 1.5) on a card image.
ImageBaseCImg<unsigned char> BlurNumberLine(const SyntheticCardFront& card,
                                            const ImageBaseCImg<unsigned char>& image);

}  // namespace test
}  // namespace tavri
