/*
 * Checks the dark-pixel share first against counts worked out by hand, then against a plain
 * reference count, and last on boxes far too large to cut out. Frame and FaceWithBox build the
 * input; Classifier goes through the JSON form of Init, while cases that need an exact double or a
 * non-finite setting fill a DarkIlluminationClassifierParam directly. Shares are compared without
 * tolerance, since the expected values are quotients of two whole counts. A shift of the disc's
 * centre, a change at its edge or another reading of pixels outside the frame therefore shows up
 * as a different fraction.
 */
#include "face/algorithm/attribute/dark_illumination_classifier.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "face/common/face_result.h"
#include "testsupport/background.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace face {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// A grey frame of w x h with value(x, y) at every pixel.
Image Frame(unsigned w, unsigned h, const std::function<unsigned char(int, int)>& value) {
  Image frame;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns an Image.
  EXPECT_EQ(frame.Create(w, h, 1), 0);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) frame.SetPixel(x, y, 0, value(int(x), int(y)));
  return frame;
}

// Sets just the detection box, the one part of the record the disc is derived from. Negative
// origins and zero sides are passed on as they are.
FaceResult FaceWithBox(const Rect& box) {
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = box;
  return face;
}

// Goes through the JSON Init, so the attribute name is set as well; DiscWithoutPixelsIsNegative
// relies on that. The default "{}" keeps the built-in values 0.17, 0.6 and 0.8.
DarkIlluminationClassifier Classifier(const std::string& json = "{}") {
  DarkIlluminationClassifier classifier;
  EXPECT_EQ(classifier.Init(test::ParseJson(json)), 0) << json;
  return classifier;
}

TEST(DarkIlluminationClassifierParamTest, Load) {
  DarkIlluminationClassifierParam param;
  ASSERT_EQ(param.Load("{}"), 0);
  EXPECT_EQ(param.mThresholdDark, 0.17);
  EXPECT_EQ(param.mScaleDark, 0.6);
  EXPECT_EQ(param.mRadiusUneven, 0.8);
  // Loads into the param that already went through a Load, so the new values must replace the old
  // ones. The radius 1.5 must come back as given, not limited to 1.
  ASSERT_EQ(param.Load(R"({"threshold_dark": 0.25, "scale_dark": 0.5, "radius_uneven": 1.5})"), 0);
  EXPECT_EQ(param.mThresholdDark, 0.25);
  EXPECT_EQ(param.mScaleDark, 0.5);
  EXPECT_EQ(param.mRadiusUneven, 1.5);

  // The complemented form of a configuration file.
  std::string encoded;
  ASSERT_EQ(InvertBytes(R"({"scale_dark": 0.75})", &encoded), 0);
  DarkIlluminationClassifierParam fromEncoded;
  ASSERT_EQ(fromEncoded.Load(encoded), 0);
  EXPECT_EQ(fromEncoded.mScaleDark, 0.75);

  for (const char* text : {R"({"threshold_dark": "dark"})", R"({"scale_dark": [0.5]})", R"({"radius_uneven": {}})",
                           R"({"scale_dark": 0.1, "radius_uneven": "false"})"}) {
    // The last text holds a valid "scale_dark" of 0.1 next to a radius of the wrong type. The
    // share must still be 0.6 afterwards, so a Load that stores each key as soon as it is read
    // would fail here.
    DarkIlluminationClassifierParam unchanged;
    EXPECT_EQ(unchanged.Load(text), status::kJsonTypeError) << text;
    EXPECT_EQ(unchanged.mScaleDark, 0.6) << text;
  }
}

TEST(DarkIlluminationClassifierTest, InitForms) {
  DarkIlluminationClassifierParam param;
  ASSERT_EQ(param.Load(R"({"scale_dark": 0.0})"), 0);
  DarkIlluminationClassifier verifierForm;
  ASSERT_EQ(verifierForm.Init(param), 0);
  EXPECT_EQ(verifierForm.GetAttributeName(), "");

  DarkIlluminationClassifier jsonForm;
  EXPECT_EQ(jsonForm.Init(test::ParseJson(R"({"scale_dark": "x"})")), status::kJsonTypeError);
  EXPECT_EQ(jsonForm.GetAttributeName(), "");
  // The same object is initialised again after the refused attempt: a failed Init must not stop a
  // later one from succeeding.
  ASSERT_EQ(jsonForm.Init(test::ParseJson(R"({"scale_dark": 0.0})")), 0);
  EXPECT_EQ(jsonForm.GetAttributeName(), "dark_illumination");

  // Both use the values: one dark pixel in the disc is positive above 0.
  const Image frame = Frame(10, 10, [](int x, int y) { return x == 5 && y == 5 ? 0 : 255; });
  const FaceResult face = FaceWithBox(Rect(0, 0, 10, 10));
  for (const DarkIlluminationClassifier* classifier : {&verifierForm, &jsonForm}) {
    AttributeClassificationResult result;
    ASSERT_EQ(classifier->Classify(frame, face, &result), 0);
    // r = 0.8 x 0.5 x 10 = 4 about (5, 5), and a pixel counts when dx^2 + dy^2 < 16. That gives 7
    // pixels in each of the rows dy = -2 to 2 and 5 in each of the rows dy = -3 and 3, so 35 + 10
    // = 45. The one black pixel is the centre itself.
    EXPECT_EQ(result.confidence, 1.0 / 45);
    EXPECT_TRUE(result.isPositive);
    EXPECT_EQ(result.attributeName, classifier->GetAttributeName());
  }
}

// The dark level is 0.17 x 255 = 43.35, which puts the border between grey 43 and grey 44. The two
// disc frames pin the edge from both sides: one ring pixel such as (74, 30) counted by mistake
// would lift the white disc above 0 and pull the black disc below 1.
TEST(DarkIlluminationClassifierTest, ShareOfDarkPixelsInTheDisc) {
  const auto flat = [](unsigned char v) { return [v](int, int) { return v; }; };
  // r = 0.8 x 0.5 x 60 = 24 about (50, 30); the ring at distance exactly 24 lies outside.
  const auto whiteDisc = [](int x, int y) {
    return (x - 50) * (x - 50) + (y - 30) * (y - 30) < 24 * 24 ? 255 : 0;
  };
  const auto blackDisc = [&](int x, int y) { return 255 - whiteDisc(x, y); };
  const auto topRowsBlack = [](int, int y) { return y <= 5 ? 0 : 255; };
  struct Case {
    std::string name;
    Image frame;
    Rect box;
    std::string config;
    double confidence;
    bool positive;
  };
  // Case "box inside a frame" shifts the white disc by the box origin (10, 20), so it holds only
  // if the centre is taken relative to the box. The half-outside boxes split the 45 pixels at dx =
  // 0: to the right the 26 with dx >= 0 read 0, to the left the 19 with dx < 0. Radius -0.8 gives
  // the same 26 / 45 as 0.8 because the radius takes effect squared.
  const Case cases[] = {
      {"black", Frame(40, 30, flat(0)), Rect(0, 0, 40, 30), "{}", 1.0, true},
      {"white", Frame(40, 30, flat(255)), Rect(0, 0, 40, 30), "{}", 0.0, false},
      {"grey 43 is dark", Frame(40, 30, flat(43)), Rect(0, 0, 40, 30), "{}", 1.0, true},
      {"grey 44 is not", Frame(40, 30, flat(44)), Rect(0, 0, 40, 30), "{}", 0.0, false},
      {"white disc", Frame(100, 60, whiteDisc), Rect(0, 0, 100, 60), "{}", 0.0, false},
      {"black disc", Frame(100, 60, blackDisc), Rect(0, 0, 100, 60), "{}", 1.0, true},
      {"box inside a frame", Frame(120, 80, [&](int x, int y) { return whiteDisc(x - 10, y - 20); }),
       Rect(10, 20, 100, 60), "{}", 0.0, false},
      // 45 disc pixels, 26 of them in rows 0 to 5.
      {"share equal to scale_dark", Frame(10, 10, topRowsBlack), Rect(0, 0, 10, 10), "", 26.0 / 45, false},
      {"share just above scale_dark", Frame(10, 10, topRowsBlack), Rect(0, 0, 10, 10), "below", 26.0 / 45, true},
      {"negative radius", Frame(10, 10, topRowsBlack), Rect(0, 0, 10, 10), R"({"radius_uneven": -0.8})",
       26.0 / 45, false},
      // Pixels outside the frame read black.
      {"box half right of the frame", Frame(10, 10, flat(255)), Rect(5, 0, 10, 10), "{}", 26.0 / 45, false},
      {"box half left of the frame", Frame(10, 10, flat(255)), Rect(-5, 0, 10, 10), R"({"scale_dark": 0.4})",
       19.0 / 45, true},
  };
  for (const Case& c : cases) {
    DarkIlluminationClassifier classifier;
    if (c.config == "") {
      DarkIlluminationClassifierParam param;
      // The very double the classifier must arrive at, which a rounded decimal in a JSON text
      // could miss. With share and limit equal, a strict "exceeds" has to answer negative.
      param.mScaleDark = 26.0 / 45;
      ASSERT_EQ(classifier.Init(param), 0);
    } else if (c.config == "below") {
      DarkIlluminationClassifierParam param;
      // The largest double below 26 / 45, the smallest step that must turn the answer positive.
      param.mScaleDark = std::nextafter(26.0 / 45, 0.0);
      ASSERT_EQ(classifier.Init(param), 0);
    } else {
      classifier = Classifier(c.config);
    }
    AttributeClassificationResult result;
    ASSERT_EQ(classifier.Classify(c.frame, FaceWithBox(c.box), &result), 0) << c.name;
    EXPECT_EQ(result.confidence, c.confidence) << c.name;
    EXPECT_EQ(result.isPositive, c.positive) << c.name;
  }
}

// The frame is black, so a single counted pixel would give confidence 1. With radius 0 even the
// centre pixel stays out, since its distance 0 is not less than 0.
TEST(DarkIlluminationClassifierTest, DiscWithoutPixelsIsNegative) {
  const Image black = Frame(20, 20, [](int, int) { return 0; });
  struct Case {
    std::string name;
    Rect box;
    std::string config;
  };
  const Case cases[] = {
      {"box of width 0", Rect(2, 2, 0, 10), "{}"},
      {"box of height 0", Rect(2, 2, 10, 0), "{}"},
      {"radius 0", Rect(0, 0, 20, 20), R"({"radius_uneven": 0.0})"},
  };
  for (const Case& c : cases) {
    const DarkIlluminationClassifier classifier = Classifier(c.config);
    AttributeClassificationResult result;
    // Preset to values no case expects, so a Classify that returns early without writing the
    // result is noticed.
    result.isPositive = true;
    result.confidence = 5.0;
    ASSERT_EQ(classifier.Classify(black, FaceWithBox(c.box), &result), 0) << c.name;
    EXPECT_FALSE(result.isPositive) << c.name;
    EXPECT_EQ(result.confidence, 0.0) << c.name;
    EXPECT_EQ(result.attributeName, "dark_illumination") << c.name;
  }
}

// Two channels are neither grey nor colour. Besides the error code, the result must be reset to
// negative with confidence 0, so a caller that ignores the code does not read the preset 5.0.
TEST(DarkIlluminationClassifierTest, FrameThatCannotTurnGreyIsRefused) {
  Image twoChannels;
  ASSERT_EQ(twoChannels.Create(8, 8, 2), 0);
  AttributeClassificationResult result;
  result.isPositive = true;
  result.confidence = 5.0;
  EXPECT_EQ(Classifier().Classify(twoChannels, FaceWithBox(Rect(0, 0, 8, 8)), &result), status::kInvalidValue);
  EXPECT_FALSE(result.isPositive);
  EXPECT_EQ(result.confidence, 0.0);
}

TEST(DarkIlluminationClassifierTest, ColourFramesAreTurnedGrey) {
  // 0.299 R + 0.587 G + 0.114 B, rounded: (0, 60, 60) is 42 and dark,
  // (0, 60, 70) is 43.2 (43) and dark, (0, 62, 70) is 44.4 (44) and not.
  struct Case {
    unsigned char g, b;
    double confidence;
  };
  for (const Case& c : {Case{60, 60, 1.0}, Case{60, 70, 1.0}, Case{62, 70, 0.0}}) {
    Image frame;
    ASSERT_EQ(frame.Create(8, 8, 3), 0);
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 0; x < 8; ++x) {
        // Channel 0 is left as Create made it; the expected greys take red as 0.
        frame.SetPixel(x, y, 1, c.g);
        frame.SetPixel(x, y, 2, c.b);
      }
    AttributeClassificationResult result;
    ASSERT_EQ(Classifier().Classify(frame, FaceWithBox(Rect(0, 0, 8, 8)), &result), 0);
    EXPECT_EQ(result.confidence, c.confidence) << int(c.g) << ", " << int(c.b);
  }
}

// The count as a crop of the whole box reads it: the box cut out of the frame
// (pixels outside read 0), turned grey, every pixel of the disc tested.
int WholeBoxCount(const Image& frame, const Rect& box, const DarkIlluminationClassifierParam& param,
                  AttributeClassificationResult* result) {
  result->confidence = 0.0;
  result->isPositive = false;
  Image crop;
  int code = frame.GetCrop(&crop, box);
  // A crop may succeed and still hold no data. The code is then 0 and the result stays at the
  // negative values set above.
  if (code != 0 || crop.GetData() == nullptr) return code;
  if ((code = crop.ConvertToGray()) != 0) return code;
  const int64_t w = crop.GetWidth(), h = crop.GetHeight();
  const double r = param.mRadiusUneven * 0.5 * std::min(crop.GetWidth(), crop.GetHeight());
  int64_t inside = 0, dark = 0;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      // Integer halves fix the centre pixel: for w = 10 it is column 5, with five columns to its
      // left and four to its right; for w = 17 it is column 8, with eight on both sides.
      const int64_t dx = x - w / 2, dy = y - h / 2;
      // Written as a negated "less than" so that a NaN radius skips every pixel, where ">=" would
      // let every pixel through. An infinite radius, or 1e300 whose square overflows to infinity,
      // takes in the whole box.
      if (!(double(dx * dx + dy * dy) < r * r)) continue;
      ++inside;
      // A NaN level makes no pixel dark and an infinite one makes all of them dark. At level 1.0
      // the limit is 255, so pure white is still not dark.
      if (crop.GetData()[y * w + x] < param.mThresholdDark * 255) ++dark;
    }
  }
  if (inside == 0) return 0;
  result->confidence = double(dark) / double(inside);
  result->isPositive = result->confidence > param.mScaleDark;
  return 0;
}

TEST(DarkIlluminationClassifierTest, BoxesReachingPastTheFrameCountAsAWholeCropDoes) {
  // Grey values from 0 to 250 in an irregular pattern, so that every part of
  // the box weighs differently.
  const Image grey = Frame(40, 30, [](int x, int y) { return (x * 37 + y * 91) % 251; });
  Image colour;
  ASSERT_EQ(colour.Create(40, 30, 3), 0);
  for (unsigned y = 0; y < 30; ++y)
    for (unsigned x = 0; x < 40; ++x)
      for (unsigned c = 0; c < 3; ++c) colour.SetPixel(x, y, c, (unsigned char)((x * 13 + y * 29 + c * 71) % 256));
  // Boxes inside the frame, across each edge and corner, around the whole frame, and fully outside
  // on every side, some of them touching the border. In the 1 x 1 box r is 0.4 at the default
  // radius and the disc is its single pixel.
  const Rect boxes[] = {
      Rect(5, 4, 20, 16),       Rect(0, 0, 40, 30),      Rect(3, 2, 17, 13),     Rect(-7, 5, 20, 16),
      Rect(30, 5, 20, 16),      Rect(10, -9, 20, 16),    Rect(10, 22, 20, 17),   Rect(-8, -6, 21, 15),
      Rect(31, 23, 20, 16),     Rect(-10, -10, 60, 50),  Rect(-300, 2, 20, 16),  Rect(45, 2, 20, 16),
      Rect(2, -40, 20, 16),     Rect(2, 30, 20, 16),     Rect(-100, -100, 9, 9), Rect(39, 29, 1, 1),
      Rect(-20, 10, 100, 3),    Rect(18, -30, 3, 90),    Rect(-1, -1, 2, 2),     Rect(40, 0, 5, 30),
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Setting {
    double thresholdDark, scaleDark, radius;
  };
  // Apart from ordinary values these hold radii that cover the whole box, a negative radius, dark
  // levels of 0 and below at which nothing is dark, and NaN, infinite and overflowing settings.
  // The classifier has to agree with the reference on each of them for every box.
  const Setting settings[] = {
      {0.17, 0.6, 0.8},  {0.5, 0.3, 0.8},   {0.17, 0.6, 1.5},  {0.5, 0.5, 3.0},  {0.8, 0.2, 0.1},
      {0.5, 0.6, -0.8},  {0.0, 0.1, 0.8},   {-1.0, 0.1, 1.2},  {1.0, 0.9, 0.8},  {0.5, 0.6, nan},
      {0.5, 0.6, inf},   {nan, 0.1, 0.8},   {inf, 0.1, 0.8},   {0.5, nan, 0.8},  {0.3, 0.6, 1e300},
  };
  const Image* const frames[] = {&grey, &colour};
  for (const Image* frame : frames) {
    for (const Setting& setting : settings) {
      DarkIlluminationClassifierParam param;
      param.mThresholdDark = setting.thresholdDark;
      param.mScaleDark = setting.scaleDark;
      param.mRadiusUneven = setting.radius;
      DarkIlluminationClassifier classifier;
      ASSERT_EQ(classifier.Init(param), 0);
      for (const Rect& box : boxes) {
        SCOPED_TRACE(testing::Message() << frame->GetChannels() << " channels, box " << box.x << "," << box.y
                                        << " " << box.width << "x" << box.height << ", dark "
                                        << setting.thresholdDark << ", share " << setting.scaleDark
                                        << ", radius " << setting.radius);
        AttributeClassificationResult expected, actual;
        ASSERT_EQ(WholeBoxCount(*frame, box, param, &expected), 0);
        ASSERT_EQ(classifier.Classify(*frame, FaceWithBox(box), &actual), 0);
        EXPECT_EQ(actual.confidence, expected.confidence);
        EXPECT_EQ(actual.isPositive, expected.isPositive);
      }
    }
  }
}

// Lattice points strictly inside the circle of radius 40000 about the origin.
int64_t PointsInsideRadius40000() {
  const int64_t rr = int64_t(40000) * 40000;
  // The total is near pi x 40000^2, about 5.03 x 10^9, which does not fit in 32 bits.
  int64_t count = 0;
  for (int64_t dy = -39999; dy <= 39999; ++dy) {
    const int64_t room = rr - dy * dy;  // dx^2 < room
    // The rounded root is only a first guess; the two loops move m to the largest value with m^2 <
    // room. At dy = 0 the root is 40000, whose square equals room, so m drops to 39999 and the row
    // adds 79999 points.
    int64_t m = int64_t(std::sqrt(double(room)));
    while (m * m >= room) --m;
    while ((m + 1) * (m + 1) < room) ++m;
    count += 2 * m + 1;
  }
  return count;
}

// Linux reports ru_maxrss in kilobytes. It is a peak for the whole process and does not fall, so a
// difference of two readings shows only growth beyond the earlier peak.
long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DarkIlluminationClassifierTest, AHugeBoxIsCountedWithoutCuttingItOut) {
  // A 100000 x 100000 box: r = 40000 about its centre (50000, 50000). A white
  // 64 x 64 frame lies around that centre, well inside the disc, or far
  // away; every other pixel reads 0.
  const Image white = Frame(64, 64, [](int, int) { return 255; });
  const int64_t disc = PointsInsideRadius40000();
  struct Case {
    const char* what;
    Rect box;
    double thresholdDark;
    double confidence;
  };
  // Box origin -49968 puts frame pixel (32, 32) on the disc centre, so all 4096 white pixels lie
  // inside and are taken off the dark count. With origin -2 the frame covers box pixels 2 to 65,
  // some 70000 from the centre and outside the disc. At level 0.0 the outside pixels are not dark,
  // as 0 < 0 is false.
  const Case cases[] = {
      {"frame at the centre", Rect(-50000 + 32, -50000 + 32, 100000, 100000), 0.17,
       double(disc - 64 * 64) / double(disc)},
      {"frame at the centre, 0 not dark", Rect(-50000 + 32, -50000 + 32, 100000, 100000), 0.0, 0.0},
      {"frame outside the disc", Rect(-2, -2, 100000, 100000), 0.17, 1.0},
      {"box far from the frame", Rect(1000000, -2000000, 100000, 100000), 0.17, 1.0},
  };
  for (const Case& c : cases) {
    DarkIlluminationClassifierParam param;
    param.mThresholdDark = c.thresholdDark;
    DarkIlluminationClassifier classifier;
    ASSERT_EQ(classifier.Init(param), 0);
    const long before = PeakResidentKilobytes();
    AttributeClassificationResult result;
    int code = -1;
    {
      // The call runs under a time limit, so a count that visits all 10^10 pixels fails the test
      // instead of holding it up. code and result are read only after Finished has returned true.
      test::Background classify([&] { code = classifier.Classify(white, FaceWithBox(c.box), &result); });
      ASSERT_TRUE(classify.Finished(test::kReturnsWithin)) << c.what;
    }
    ASSERT_EQ(code, 0) << c.what;
    EXPECT_EQ(result.confidence, c.confidence) << c.what;
    EXPECT_EQ(result.isPositive, c.confidence > 0.6) << c.what;
    EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024) << c.what;  // not the 10 GB of the box
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
