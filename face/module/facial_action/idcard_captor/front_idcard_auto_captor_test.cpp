/*
 * Checks the front card captor on synthetic card images by feeding it frames with chosen
 * timestamps and comparing hint codes, capture state and best frame. Init gives a captor an edited
 * copy of the fixture's parameters, and Process feeds it one frame and returns the answer with the
 * status. Several limits are tested on both sides, some with values taken from an actual reading
 * by GoodReading, so a changed comparison shows up. Frame order matters in the sequence tests,
 * because the captor carries its start time, stillness reference and best frame from call to call.
 */
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "testsupport/front_captor_fixture.h"
#include "testsupport/json_text.h"

namespace tavri {
namespace face {
namespace module {
namespace {

Json::Value RectJson(const Rect& r) {
  Json::Value v;
  r.ToJson(&v);
  return v;
}

// Byte-exact comparison. The sizes must be compared first, because n comes from a alone and b is
// read to the same length.
bool SameImage(const ImageBaseCImg<unsigned char>& a, const ImageBaseCImg<unsigned char>& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetChannels() != b.GetChannels())
    return false;
  const size_t n = size_t(a.GetWidth()) * a.GetHeight() * a.GetChannels();
  return std::equal(a.GetData(), a.GetData() + n, b.GetData());
}

// The fixture's files written once per test; a captor set up as the wrapper does.
class FrontCaptorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mFixture.Write()); }

  // The edit works on a fresh copy of the parameters, so changes from one call do not leak into
  // the next. Calling it again on the same captor reconfigures that captor between frames.
  int Init(FrontIdcardAutoCaptor* captor, const std::function<void(Json::Value&)>& edit = nullptr) {
    Json::Value param = mFixture.ParamJson();
    if (edit) edit(param);
    return mFixture.InitCaptor(captor, param);
  }

  struct Frame {
    int hint;
    CardCaptureResult result;
    CardCaptureStatus status;
  };
  Frame Process(FrontIdcardAutoCaptor& captor, const ImageBaseCImg<unsigned char>& image, int64_t t) {
    Frame f;
    f.status.lastTimestampMs = -1;  // marks a status the captor did not copy out
    EXPECT_EQ(captor.ProcessFrame(image, &t, &f.result, &f.status), 0) << t;
    f.hint = f.result.hintCode;
    return f;
  }

  // The number boxes of the good card.
  IdcardOcrResult GoodReading() {
    // image_test lets the very first frame pass without the start delay, so one call yields a
    // complete reading.
    FrontIdcardAutoCaptor captor;
    EXPECT_EQ(Init(&captor, [](Json::Value& p) { p["image_test"] = true; }), 0);
    const Frame f = Process(captor, mFixture.Good(), 1000);
    EXPECT_EQ(f.hint, 1);
    EXPECT_EQ(f.result.ocr.number.charBoxes.size(), 18u);
    return f.result.ocr;
  }

  test::FrontCaptorFixture mFixture;
};

// A failed resize is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value.
ImageBaseCImg<unsigned char> Resized(const ImageBaseCImg<unsigned char>& image, unsigned w, unsigned h) {
  ImageBaseCImg<unsigned char> out;
  EXPECT_EQ(image.GetResized(w, h, &out, 1), 0);
  return out;
}

TEST_F(FrontCaptorTest, SequenceOfFrames) {
  const std::string number = test::SyntheticCardOptions().number;
  // At the card's size, and twice as large (resized to the card by the captor).
  for (const unsigned width : {640u, 1280u}) {
    SCOPED_TRACE("frame width " + std::to_string(width));
    const unsigned height = width == 640u ? 404u : 808u;
    const auto frame = [&](const ImageBaseCImg<unsigned char>& card) {
      return width == 640u ? card : Resized(card, width, height);
    };
    // The frames live in named locals because the step table and bestImage hold pointers to them.
    const ImageBaseCImg<unsigned char> good = frame(mFixture.Good()), noPortrait = frame(mFixture.NoPortrait()),
                                       glare = frame(mFixture.GlarePatch()), blurred = frame(mFixture.Blurred()),
                                       shifted = frame(mFixture.Shifted());
    FrontIdcardAutoCaptor captor;
    ASSERT_EQ(Init(&captor), 0);

    struct Step {
      int64_t t;
      const ImageBaseCImg<unsigned char>* image;
      int hint;
    };
    // The delay runs 500 ms from the first frame: 1499 still waits, 1500 passes and sets a
    // reference. The failures at 1533 to 1600 drop it, 1633 sets another, and the shifted card at
    // 1666 drops that too. From the reference at 1700, 1999 is 299 ms and not enough, while 2000
    // is 300 ms and captures.
    const Step steps[] = {{1000, &good, 2},   {1499, &good, 2},     {1500, &good, 1},    {1533, &noPortrait, 2},
                          {1566, &glare, 5},  {1600, &blurred, 6},  {1633, &good, 1},    {1666, &shifted, 7},
                          {1700, &good, 1},   {1999, &good, 1},     {2000, &good, 1},    {2033, &noPortrait, 2}};
    double bestScore = -10000.0;
    const ImageBaseCImg<unsigned char>* bestImage = nullptr;
    for (const Step& step : steps) {
      SCOPED_TRACE("t = " + std::to_string(step.t));
      const Frame f = Process(captor, *step.image, step.t);
      EXPECT_EQ(f.hint, step.hint);
      const bool delayed = step.t < 1500;
      if (delayed) {
        EXPECT_EQ(f.status.lastTimestampMs, -1) << "the caller's status is untouched during the start delay";
        EXPECT_EQ(f.status.captureState, 2);
        continue;
      }
      EXPECT_EQ(f.status.firstTimestampMs, 1000);
      // Capture is sticky: the frame at 2033 has no portrait and answers 2, yet the state stays 1.
      EXPECT_EQ(f.status.captureState, step.t >= 2000 ? 1 : 2);
      // Past the delay, hint 2 means no portrait was found, so there is no number to compare.
      // Glare, blur and movement are judged after the reading and still deliver the text.
      if (step.hint != 2) {
        EXPECT_EQ(f.result.ocr.number.text, number);
      }
      if (step.hint == 5) {
        EXPECT_EQ(f.result.glareType, 1);
        EXPECT_GT(f.result.glareAmount, 200.0);
      }
      if (step.t == 1500 || step.t == 1633 || step.t == 1700) {
        // A new reference: this frame's boxes, the time since which the card is still.
        EXPECT_EQ(f.status.lastTimestampMs, step.t);
        EXPECT_EQ(f.status.referenceBoxes[0], f.result.ocr.number.charBoxes[0]);
        EXPECT_EQ(f.status.referenceBoxes[1], f.result.ocr.number.charBoxes[17]);
        EXPECT_TRUE(f.status.face.mFaceDet.mEnabled);
      }
      // Still frames leave the timestamp at the reference's time. If they moved it forward, the
      // 300 ms would never add up across a run of frames.
      if (step.t == 1999 || step.t == 2000) {
        EXPECT_EQ(f.status.lastTimestampMs, 1700);
        EXPECT_TRUE(f.status.referenceSet);
      }
      // A failed check stamps its own time and clears the reference, so stillness has to be built
      // up again from a later good frame.
      if (step.hint >= 2 && step.hint <= 7) {
        EXPECT_EQ(f.status.lastTimestampMs, step.t);
        EXPECT_FALSE(f.status.referenceSet);
      }
      // Recomputes the expected best frame independently of the captor. Blurred (6) and moved (7)
      // frames compete as well; frames without a portrait or with glare do not. The strict
      // comparison keeps the earlier frame when scores are equal.
      if (step.hint != 2 && step.hint != 5 && f.result.ocr.number.score > bestScore) {
        bestScore = f.result.ocr.number.score;
        bestImage = step.image;
      }
    }
    const CardCaptureBestFrame best = captor.GetBestFrame();
    ASSERT_NE(bestImage, nullptr);
    EXPECT_EQ(best.score, bestScore);
    EXPECT_TRUE(SameImage(best.image, *bestImage));
    // The best frame keeps the size of the incoming frame: in the second run it is 1280 wide, not
    // the 640 of the resized card.
    EXPECT_EQ(best.image.GetWidth(), width);
    EXPECT_TRUE(best.face.mFaceDet.mEnabled);

    ASSERT_EQ(captor.Reset(), 0);
    const CardCaptureBestFrame cleared = captor.GetBestFrame();
    EXPECT_EQ(cleared.score, -10000.0);
    EXPECT_EQ(cleared.image.GetWidth(), 0u);
    EXPECT_FALSE(cleared.face.mFaceDet.mEnabled);
    // A new session waits out the start delay again.
    EXPECT_EQ(Process(captor, good, 5000).hint, 2);
  }
}

// With image_test neither the start delay nor the still period applies: timestamps 1 and 2 are
// enough. The quality checks stay active, as the blurred frame shows.
TEST_F(FrontCaptorTest, ImageTestCapturesTheFirstGoodFrame) {
  FrontIdcardAutoCaptor captor;
  ASSERT_EQ(Init(&captor, [](Json::Value& p) { p["image_test"] = true; }), 0);
  EXPECT_EQ(Process(captor, mFixture.Blurred(), 1).hint, 6);
  const Frame f = Process(captor, mFixture.Good(), 2);
  EXPECT_EQ(f.hint, 1);
  EXPECT_EQ(f.status.captureState, 1);
  EXPECT_TRUE(f.result.ocr.number.recognized);
  EXPECT_EQ(f.result.score, f.result.ocr.number.score);
  EXPECT_GT(f.result.sharpness, 0.0);
  EXPECT_EQ(f.result.glareType, 0);
  // The portrait in card coordinates: the eye corners where the card has them.
  const char* names[4] = {"left_eye_left", "left_eye_right", "right_eye_left", "right_eye_right"};
  // The order of names has to match the order of the fixture's eyeCorners.
  for (int i = 0; i < 4; ++i) {
    Point2Df p;
    ASSERT_EQ(f.result.ocr.portrait.mFaceAlign.mLandmarks.GetPoint(names[i], &p), 0);
    EXPECT_NEAR(p.x, mFixture.Card().eyeCorners[size_t(i)].x, 1e-6) << names[i];
    EXPECT_NEAR(p.y, mFixture.Card().eyeCorners[size_t(i)].y, 1e-6) << names[i];
  }
  EXPECT_TRUE(f.result.ocr.portrait.mFaceDet.mDetRect.IsInside(mFixture.ParamJson()["detect_rect"]["x"].asInt(), 0,
                                                                640, 404));
}

// One good frame under configurations that each fail one verdict. A
// reference set before the failing frame is dropped: the next good frame,
// late enough to be captured against the old reference, sets a new one.
TEST_F(FrontCaptorTest, VerdictsOnAGoodFrame) {
  const IdcardOcrResult good = GoodReading();
  const Rect b0 = good.number.charBoxes[0], b17 = good.number.charBoxes[17];
  // Same quantity as the result's numberSpan: the x distance between the left edges of the first
  // and last digit boxes.
  const double span = double(b17.x) - double(b0.x);
  const double score = good.number.score;
  struct Case {
    const char* name;
    int hint;
    std::function<void(Json::Value&)> edit;
  };
  // The edits sit right at the limits of the actual reading. Both span bounds are exclusive, so a
  // bound equal to the span already fails. Moving the first rectangle right by one pixel, or
  // narrowing the last by one, leaves a single pixel column of the digit box outside.
  const Case cases[] = {
      {"span at the lower bound", 8, [&](Json::Value& p) { p["id_num_dis_thres"][0] = span; }},
      {"span at the upper bound", 9, [&](Json::Value& p) { p["id_num_dis_thres"][1] = span; }},
      {"threshold above the score", 4, [&](Json::Value& p) { p["id_num_threshold"] = score + 1.0; }},
      {"first box outside", 10,
       [&](Json::Value& p) { p["id_num_first_rect"] = RectJson(Rect(b0.x + 1, b0.y, b0.width, b0.height)); }},
      {"last box outside", 11,
       [&](Json::Value& p) { p["id_num_last_rect"] = RectJson(Rect(b17.x, b17.y, b17.width - 1, b17.height)); }},
      {"name normaliser", 3,
       [&](Json::Value& p) { p["idcard_ocr_normalize"]["config"]["not_use_name_normalizer"] = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontIdcardAutoCaptor captor;
    // A start_time of 0 lets the first frame set the reference at once; with the fixture's delay
    // it would answer 2.
    ASSERT_EQ(Init(&captor, [](Json::Value& p) { p["start_time"] = 0; }), 0);
    EXPECT_EQ(Process(captor, mFixture.Good(), 1000).hint, 1);  // the reference
    ASSERT_EQ(Init(&captor, [&](Json::Value& p) {
                p["start_time"] = 0;
                c.edit(p);
              }),
              0);
    const Frame failed = Process(captor, mFixture.Good(), 1400);
    EXPECT_EQ(failed.hint, c.hint);
    EXPECT_FALSE(failed.status.referenceSet);
    EXPECT_EQ(failed.status.lastTimestampMs, 1400);
    EXPECT_FALSE(failed.status.face.mFaceDet.mEnabled);
    ASSERT_EQ(Init(&captor, [](Json::Value& p) { p["start_time"] = 0; }), 0);
    const Frame next = Process(captor, mFixture.Good(), 1800);
    EXPECT_EQ(next.hint, 1);
    // 1800 is 800 ms after the first reference, so had that one survived, this frame would be
    // captured.
    EXPECT_EQ(next.status.captureState, 2);
    EXPECT_EQ(next.status.lastTimestampMs, 1800);
  }
  // The exact bounds pass: the span strictly between, the boxes inside with corners inclusive.
  FrontIdcardAutoCaptor captor;
  // Load takes JSON text, so these checks also need the doubles to survive the conversion: the
  // bounds differ from the span by 1e-9, and a threshold equal to the score must still pass.
  ASSERT_EQ(Init(&captor, [&](Json::Value& p) {
              p["image_test"] = true;
              p["id_num_dis_thres"][0] = span - 1e-9;
              p["id_num_dis_thres"][1] = span + 1e-9;
              p["id_num_threshold"] = score;
              p["id_num_first_rect"] = RectJson(b0);
              p["id_num_last_rect"] = RectJson(b17);
            }),
            0);
  EXPECT_EQ(Process(captor, mFixture.Good(), 1).hint, 1);
}

TEST_F(FrontCaptorTest, StillnessWithinTheDistance) {
  // Both boxes move 8 pixels: a sum of 16, still at a still_distance of 16.
  for (const double distance : {16.0, 15.999}) {
    FrontIdcardAutoCaptor captor;
    ASSERT_EQ(Init(&captor, [&](Json::Value& p) { p["still_distance"] = distance; }), 0);
    // Starts the delay; its hint is 2 and not checked. The next frame sets the reference, and the
    // one at 1800 comes exactly 300 ms later, so the distance alone decides.
    Process(captor, mFixture.Good(), 1000);
    EXPECT_EQ(Process(captor, mFixture.Good(), 1500).hint, 1);
    const Frame f = Process(captor, mFixture.Shifted(), 1800);
    if (distance == 16.0) {
      EXPECT_EQ(f.hint, 1);
      EXPECT_EQ(f.status.captureState, 1);
    } else {
      EXPECT_EQ(f.hint, 7);
    }
  }
}

TEST_F(FrontCaptorTest, InitFailures) {
  struct Case {
    const char* name;
    int code;
    std::function<void(Json::Value&)> edit;
  };
  // The first case removes the normaliser from the key set, the parameters and the model map
  // together, so that the captor's own lookup is what fails. The last case deletes a file instead
  // of editing the parameters; nothing writes it back within this test, so it must stay last.
  const Case cases[] = {
      {"missing object key", -10037,
       [](Json::Value& p) {
         p["object_key_set"].resize(1);
         p.removeMember("idcard_ocr_normalize");
         p["model_key_map"].removeMember("idcard_ocr_normalize");
       }},
      {"missing fuzzy configuration", -10012, [](Json::Value& p) { p["fuzzy_config"] = "none.json"; }},
      {"missing sharpness machine", -14, [this](Json::Value&) { std::remove((mFixture.Dir() + "/sharpness/3.compress").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrontIdcardAutoCaptor captor;
    EXPECT_EQ(Init(&captor, c.edit), c.code);
    CardCaptureResult result;
    // The values 99 and 7 are markers: a captor whose Init failed must return its code without
    // writing to result or status.
    result.hintCode = 99;
    CardCaptureStatus status;
    status.lastTimestampMs = 7;
    int64_t t = 5000;
    EXPECT_EQ(captor.ProcessFrame(mFixture.Good(), &t, &result, &status), -10007);
    EXPECT_EQ(result.hintCode, 99);
    EXPECT_EQ(status.lastTimestampMs, 7);
  }
  FrontIdcardAutoCaptor fresh;
  CardCaptureResult result;
  CardCaptureStatus status;
  int64_t t = 1;
  EXPECT_EQ(fresh.ProcessFrame(mFixture.Good(), &t, &result, &status), -10007);
}

TEST_F(FrontCaptorTest, ParameterKeys) {
  FrontIdcardCaptorParam param;
  ASSERT_EQ(param.Load(test::CompactJson(mFixture.ParamJson())), 0);
  EXPECT_EQ(param.mIdcardWidth, 640);
  EXPECT_EQ(param.mReflectRect, Rect(20, 250, 600, 120));
  EXPECT_EQ(param.mIdNumDisThres, (std::vector<double>{300.0, 420.0}));
  EXPECT_EQ(param.mFuzzyConfig, "fuzzy_config.json");
  EXPECT_EQ(param.mCommonPath, mFixture.Dir() + "/");
  EXPECT_NE(param.GetParam("idcard_ocr_normalize"), nullptr);

  struct Case {
    const char* key;
    Json::Value value;  // null: the key removed
    int code;
  };
  const Case cases[] = {
      {"image_test", Json::Value(), -10302},           {"image_test", "yes", -10309},
      {"idcard_width", Json::Value(), -10302},         {"reflect_rect", Json::Value(), -10302},
      {"reflect_rect", 5, -10309},                     {"common_path", Json::Value(), -10302},
      {"reflect_id_num_location", 18, -10031},         {"reflect_id_num_location", -1, -10031},
      {"reflect_neimeng_id_num_location", 18, -10031}, {"idcard_width", 0, -10031},
      {"idcard_height", 0, -10031},
  };
  for (const Case& c : cases) {
    Json::Value p = mFixture.ParamJson();
    // A null value stands for removing the key, so this table cannot express a key present with a
    // JSON null.
    if (c.value.isNull()) {
      p.removeMember(c.key);
    } else {
      p[c.key] = c.value;
    }
    EXPECT_EQ(FrontIdcardCaptorParam().Load(test::CompactJson(p)), c.code) << c.key << " " << test::CompactJson(c.value);
  }
  // A list with one entry has the right type but lacks the upper bound, hence the range code and
  // not the wrong-type code.
  Json::Value oneBound = mFixture.ParamJson();
  oneBound["id_num_dis_thres"] = Json::Value(Json::arrayValue);
  oneBound["id_num_dis_thres"].append(300.0);
  EXPECT_EQ(FrontIdcardCaptorParam().Load(test::CompactJson(oneBound)), -10031);
  Json::Value edge = mFixture.ParamJson();
  edge["reflect_id_num_location"] = 17;
  edge["reflect_neimeng_id_num_location"] = 0;
  EXPECT_EQ(FrontIdcardCaptorParam().Load(test::CompactJson(edge)), 0);
}

TEST_F(FrontCaptorTest, GlareTests) {
  const IdcardOcrResult ocr = GoodReading();
  FrontIdcardAutoCaptor captor;
  ASSERT_EQ(Init(&captor), 0);
  const Rect& b0 = ocr.number.charBoxes[0];
  // n bright pixels in the area: the six dots, and rows of 40 just above
  // the first digit whose ring points lie in the block itself.
  const auto bright = [&](int n) {
    ImageBaseCImg<unsigned char> image = mFixture.BrightDots(6);
    const size_t plane = size_t(640) * 404;
    for (int k = 0; k < n - 6; ++k) {
      const size_t at = size_t(b0.y - 12 + k / 40) * 640 + size_t(b0.x + 10 + k % 40);
      for (int c = 0; c < 3; ++c) image.GetData()[size_t(c) * plane + at] = 255;
    }
    return image;
  };
  struct Case {
    const char* name;
    ImageBaseCImg<unsigned char> image;
    int type;
    double amount;
  };
  // Both counts must exceed their limits. 201 bright pixels beat the limit of 200 and give type 1;
  // exactly 200 falls through to the local-maximum test, which counts just the six dots, because
  // the block's pixels do not stand out from their ring points. Five dots do not exceed the limit
  // of 5, so the type is 0, but the amount still reports 5.
  const Case cases[] = {
      {"clean", mFixture.Good(), 0, 0.0},
      {"num1 + 1 bright pixels", bright(201), 1, 201.0},
      {"num1 bright pixels", bright(200), 2, 6.0},
      {"num2 + 1 dots", mFixture.BrightDots(6), 2, 6.0},
      {"num2 dots", mFixture.BrightDots(5), 0, 5.0},
      {"glare patch", mFixture.GlarePatch(), 1, 960.0},
  };
  for (const Case& c : cases) {
    // Starting from -1 proves that type and amount are written for a clean image too.
    int32_t type = -1;
    double amount = -1.0;
    ASSERT_EQ(captor.IsReflectImage(c.image, ocr, &type, &amount), 0) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(amount, c.amount) << c.name;
  }
  IdcardOcrResult shortNumber = ocr;
  shortNumber.number.charBoxes.resize(17);
  int32_t type = 0;
  double amount = 0;
  EXPECT_EQ(captor.IsReflectImage(mFixture.Good(), shortNumber, &type, &amount), -10000);
}

TEST_F(FrontCaptorTest, ReflectOffsetsComeFromRepeatedAddition) {
  FrontIdcardAutoCaptor captor;
  ASSERT_EQ(Init(&captor), 0);
  const std::vector<Point2Df>& o = captor.GetReflectOffsets();
  // 21 values of d from -1 in steps of 0.1, four points for each, so the points of the k-th value
  // (from 0) start at index 4k: index 40 belongs to the 11th. Repeated addition leaves about
  // -1.4e-16 there instead of 0, and the exact comparisons pin that rounding.
  ASSERT_EQ(o.size(), 84u);
  EXPECT_EQ(o[40].x, -1.0);
  EXPECT_EQ(o[40].y, -1.3877787807814457e-16);  // the 11th d
  EXPECT_EQ(o[42].x, -1.3877787807814457e-16);
  EXPECT_EQ(o[81].y, 0.9999999999999998);  // the last d
  EXPECT_EQ(o[83].x, 0.9999999999999998);
  EXPECT_EQ(o[83].y, 1.0);
  // d = -0.7000000000000001 with r = 10: columns 8-15 shift by -8, the rest by -7.
  ASSERT_EQ(o[12].y, -0.7000000000000001);
  // 10 * d is slightly below -7. For j = 8 the sum is just under 1 and truncates to 0, a shift of
  // -8. For j = 16 doubles are too coarse near 9, the sum rounds to 9 and the shift is -7. For j =
  // 7 the tiny negative sum truncates towards zero, again -7. An offset of exactly -0.7 would lose
  // this pattern.
  for (int j = 7; j < 40; ++j) {
    const int64_t shift = static_cast<int64_t>(j + 10 * o[12].y) - j;
    EXPECT_EQ(shift, j >= 8 && j <= 15 ? -8 : -7) << j;
  }
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
