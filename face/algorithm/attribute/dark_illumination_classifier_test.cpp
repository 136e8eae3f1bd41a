/*
 * Checks the classifier's parameter loading, its two Init forms and Classify on small synthetic
 * frames whose disc pixels can be counted by hand. Frame paints an image from a function,
 * FaceWithBox wraps a box into a face record and Classifier builds an instance from JSON; the
 * tests pass these to Classify and compare the result. Confidences are compared exactly, as a
 * fraction of two pixel counts such as 26.0 / 45. The default dark level is 0.17 x 255 = 43.35,
 * which is why grey 43 and 44 mark the edge.
 */
#include "face/algorithm/attribute/dark_illumination_classifier.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "face/common/face_result.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace face {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// A grey frame of w x h with value(x, y) at every pixel.
Image Frame(unsigned w, unsigned h, const std::function<unsigned char(int, int)>& value) {
  Image frame;
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
  // that returns a value.
  EXPECT_EQ(frame.Create(w, h, 1), 0);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) frame.SetPixel(x, y, 0, value(int(x), int(y)));
  return frame;
}

// Fills only the detection part of the record; the remaining fields stay as FaceResult constructs
// them.
FaceResult FaceWithBox(const Rect& box) {
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = box;
  return face;
}

// Goes through the JSON form of Init, so the classifier also carries its attribute name. The text
// is streamed on failure to show which configuration was refused.
DarkIlluminationClassifier Classifier(const std::string& json = "{}") {
  DarkIlluminationClassifier classifier;
  EXPECT_EQ(classifier.Init(test::ParseJson(json)), 0) << json;
  return classifier;
}

TEST(DarkIlluminationClassifierParamTest, Load) {
  DarkIlluminationClassifierParam param;
  // An empty object is valid because the three keys are optional, so the defaults must survive the
  // load.
  ASSERT_EQ(param.Load("{}"), 0);
  EXPECT_EQ(param.mThresholdDark, 0.17);
  EXPECT_EQ(param.mScaleDark, 0.6);
  EXPECT_EQ(param.mRadiusUneven, 0.8);
  // 0.25, 0.5 and 1.5 are exact in binary, so comparing with EXPECT_EQ is sound.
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
    // A new object for each text, so the check compares against the defaults. The last text pairs
    // a valid scale_dark of 0.1 with a bad radius; mScaleDark must still be 0.6, so a load may not
    // store some keys before it fails on another.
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
  // The refused Init comes first on the same object: it must leave the name unset and must not
  // keep the next Init from succeeding.
  EXPECT_EQ(jsonForm.Init(test::ParseJson(R"({"scale_dark": "x"})")), status::kJsonTypeError);
  EXPECT_EQ(jsonForm.GetAttributeName(), "");
  ASSERT_EQ(jsonForm.Init(test::ParseJson(R"({"scale_dark": 0.0})")), 0);
  EXPECT_EQ(jsonForm.GetAttributeName(), "dark_illumination");

  // Both use the values: one dark pixel in the disc is positive above 0.
  const Image frame = Frame(10, 10, [](int x, int y) { return x == 5 && y == 5 ? 0 : 255; });
  const FaceResult face = FaceWithBox(Rect(0, 0, 10, 10));
  // The 10 x 10 box gives r = 0.8 x 0.5 x 10 = 4 about (5, 5), and 45 pixels lie closer than 4.
  // The single dark one is the centre, so the share is 1/45, just enough to exceed a scale_dark of
  // 0.
  for (const DarkIlluminationClassifier* classifier : {&verifierForm, &jsonForm}) {
    AttributeClassificationResult result;
    ASSERT_EQ(classifier->Classify(frame, face, &result), 0);
    EXPECT_EQ(result.confidence, 1.0 / 45);
    EXPECT_TRUE(result.isPositive);
    EXPECT_EQ(result.attributeName, classifier->GetAttributeName());
  }
}

TEST(DarkIlluminationClassifierTest, ShareOfDarkPixelsInTheDisc) {
  const auto flat = [](unsigned char v) { return [v](int, int) { return v; }; };
  // r = 0.8 x 0.5 x 60 = 24 about (50, 30); the ring at distance exactly 24 lies outside.
  const auto whiteDisc = [](int x, int y) {
    // The strict comparison has to match the classifier's own disc edge. With <= the white and
    // black disc cases would no longer paint exactly the pixels that are counted.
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
  // With the box at x = 5 the disc centre is column 10, the first one outside the frame, so the
  // centre column and those to its right read black: 26 of 45, or 0.578, under 0.6. With the box
  // at x = -5 the centre is column 0 and only the columns left of it are outside: 19 of 45, or
  // 0.422, above 0.4. A radius of -0.8 must give the same disc as 0.8.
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
    // The config field doubles as a selector: two of its values are not JSON but pick a parameter
    // set in code, so that the limit is the very double 26.0 / 45 and not a decimal text near it.
    if (c.config == "") {
      DarkIlluminationClassifierParam param;
      param.mScaleDark = 26.0 / 45;
      ASSERT_EQ(classifier.Init(param), 0);
    } else if (c.config == "below") {
      DarkIlluminationClassifierParam param;
      // The nearest double below 26/45. Together with the equal case it pins the comparison as
      // strictly greater, to the last bit.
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

// The frame is wholly black, so even one counted pixel would give confidence 1 and a positive
// result. A zero side or zero radius makes r = 0, and no distance is below 0, not even that of the
// centre pixel.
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
    // Preset to values the test does not expect, so that it fails if Classify returns without
    // writing the result.
    result.isPositive = true;
    result.confidence = 5.0;
    ASSERT_EQ(classifier.Classify(black, FaceWithBox(c.box), &result), 0) << c.name;
    EXPECT_FALSE(result.isPositive) << c.name;
    EXPECT_EQ(result.confidence, 0.0) << c.name;
    EXPECT_EQ(result.attributeName, "dark_illumination") << c.name;
  }
}

// Two channels are neither grey nor colour. The call must fail and still reset the preset result,
// so a caller who ignores the code does not read an old positive.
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
  // The frame has one colour throughout, so the share is either 0 or 1, whatever the disc's size.
  for (const Case& c : {Case{60, 60, 1.0}, Case{60, 70, 1.0}, Case{62, 70, 0.0}}) {
    Image frame;
    ASSERT_EQ(frame.Create(8, 8, 3), 0);
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 0; x < 8; ++x) {
        // Channel 0 is not written, so the expected greys count on red being 0 after Create.
        frame.SetPixel(x, y, 1, c.g);
        frame.SetPixel(x, y, 2, c.b);
      }
    AttributeClassificationResult result;
    ASSERT_EQ(Classifier().Classify(frame, FaceWithBox(Rect(0, 0, 8, 8)), &result), 0);
    EXPECT_EQ(result.confidence, c.confidence) << int(c.g) << ", " << int(c.b);
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
