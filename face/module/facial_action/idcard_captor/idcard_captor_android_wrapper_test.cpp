/*
 * Checks the wrapper in two settings: with a scripted captor whose answers the test chooses, and
 * with real captors built from model directories on disk. In the first, a scripted factory records
 * what Init asks for and keeps the captors it hands out, so a test can set the next answer, send
 * an encoded camera frame and look at both the returned status and what reached the captor. Dumps
 * go to a temporary storage directory that is then listed and compared. The real captors cover the
 * choice of side and the default factory's failures.
 */
#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <new>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/utility/dump_file.h"
#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/front_captor_fixture.h"
#include "testsupport/nv21_encoder.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace {

namespace fs = std::filesystem;

// What a scripted frame answers.
struct Answer {
  // Returned by ProcessFrame itself; the wrapper looks at the other two values only when this one
  // is zero.
  int code = 0;
  int hintCode = 0;
  int captureState = kNotCaptured;
};

// A captor that answers from a script and records what it was given.
class ScriptedCaptor : public CardCaptor {
 public:
  // The wrapper takes a captor from its factory as ready for use, so this body only satisfies the
  // interface.
  int Init(const CompositeModel*, const CardCaptorParam*) override { return 0; }
  int ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs,
                   CardCaptureResult* result, CardCaptureStatus* status) override {
    // Thrown before anything is recorded, so a frame that fails this way does not appear in frames
    // or timestamps.
    if (runOutOfMemory) throw std::bad_alloc();
    // Only the dimensions are kept, since the tests compare pixels through the dumped files
    // instead.
    frames.push_back({frame.GetWidth(), frame.GetHeight(), frame.GetChannels()});
    timestamps.push_back(*timestampMs);
    result->hintCode = next.hintCode;
    status->captureState = next.captureState;
    return next.code;
  }
  CardCaptureBestFrame GetBestFrame() override {
    CardCaptureBestFrame best;
    best.image = bestImage;
    return best;
  }
  int Reset() override {
    ++resets;
    return resetStatus;
  }

  struct Size {
    unsigned width, height, channels;
  };
  // Stays in force until a test replaces it, so several frames in a row get the same answer.
  Answer next;
  std::vector<Size> frames;
  std::vector<int64_t> timestamps;
  // Empty by default, which stands for a captor that has not yet chosen a frame.
  ImageBaseCImg<unsigned char> bestImage;
  int resets = 0;
  int resetStatus = 0;
  bool runOutOfMemory = false;
};

// A factory handing out the captors of a list in turn, recording each call;
// a non-zero status refuses the call.
struct ScriptedFactory {
  struct Call {
    int side;
    std::string modelPath;
  };
  // Holds refused calls too, while captors grows only on success, so the two lists can differ in
  // length.
  std::vector<Call> calls;
  // Shared with the wrapper, so a captor the wrapper has replaced stays alive here and can still
  // be inspected.
  std::vector<std::shared_ptr<ScriptedCaptor>> captors;
  int status = 0;

  CardCaptorFactory Make() {
    // The lambda keeps this pointer, so the ScriptedFactory must stay at its address for as long
    // as a wrapper may call Init.
    return [this](int side, const std::string& modelPath, std::shared_ptr<CardCaptor>* out) {
      calls.push_back({side, modelPath});
      // The call is already recorded at this point, but *out stays untouched, as the factory's
      // contract asks for a failure.
      if (status != 0) return status;
      captors.push_back(std::make_shared<ScriptedCaptor>());
      *out = captors.back();
      return 0;
    };
  }
};

// Building the text through a JSON value rather than by joining strings lets the writer escape
// special characters in a path.
std::string Config(const std::string& sdcard, const std::string& model) {
  Json::Value root(Json::objectValue);
  root["sdcard_path"] = sdcard;
  root["model_path"] = model;
  JsonConfigHelper json;
  json.SetRoot(root);
  return json.ToCompactString();
}

// An 8 x 6 picture whose pixels differ in every channel, as the camera delivers it.
struct CameraFrame {
  ImageBaseCImg<unsigned char> picture{8, 6, 3};
  test::EncodedNv21 nv21;
  ImageForVerifyConf conf;

  explicit CameraFrame(int rotation = 0, int margin = 2) {
    for (unsigned y = 0; y < 6; ++y)
      for (unsigned x = 0; x < 8; ++x) {
        // The ranges fit a byte: the first channel runs from 20 to 195, the second from 30 to 180
        // and the third from 105 to 200.
        picture.SetPixel(x, y, 0, (unsigned char)(20 + 25 * x));
        picture.SetPixel(x, y, 1, (unsigned char)(30 + 30 * y));
        picture.SetPixel(x, y, 2, (unsigned char)(200 - 10 * x - 5 * y));
      }
    // A constructor cannot use the ASSERT macros, because they return from the function, so a
    // failed encoding is reported without stopping the test here.
    EXPECT_EQ(test::EncodeNv21(picture, rotation, false, &nv21), 0);
    // The encoder and the configuration get the same rotation, so the converted frame is 12 x 6
    // even for a 90 degree frame: target width 8 plus a margin of 2 on both sides, by height 6.
    conf = {nv21.width, nv21.height, 8, 6, 1.0f, 0.0f, rotation, margin, false};
  }
  const char* Data() const { return reinterpret_cast<const char*>(nv21.bytes.data()); }
  int Length() const { return int(nv21.bytes.size()); }
  // The R, G and B planes the conversion makes of the frame.
  std::string Planes() const {
    ImageBaseCImg<unsigned char> rgb, gray;
    // Makes the same conversion call as the wrapper with the same configuration. A comparison with
    // a dump therefore shows that the bytes were written unchanged, not that the conversion itself
    // is right.
    EXPECT_EQ(PrepareImageFromAndroidCameraToRGB(nv21.bytes.data(), Length(), &rgb, &gray, conf.imgWidth,
                                                 conf.imgHeight, conf.targetWidth, conf.targetHeight,
                                                 conf.horizontalPercent, conf.verticalOffset,
                                                 conf.preRotationDegree, conf.horizontalMargin,
                                                 conf.shouldFlip),
              0);
    return std::string(reinterpret_cast<const char*>(rgb.GetData()),
                       size_t(rgb.GetWidth()) * rgb.GetHeight() * 3);
  }
};

// Every regular file below dir, relative to it.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> out;
  // A directory that was not created counts as holding no files; without this test the iterator
  // below would throw.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories are skipped, so an empty result does not prove that none was made. Tests that
    // care about this also ask fs::exists.
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  }
  return out;
}

class WrapperWithDouble : public testing::Test {
 protected:
  void SetUp() override {
    mWrapper = std::make_unique<IDCardCaptorAndroidWrapper>(mFactory.Make());
  }
  int InitDouble(int side = IDCARD_FRONT) {
    // The path "/models" is not opened, because the scripted factory only records it.
    return mWrapper->Init(Config(mStorage.Path(), "/models"), side);
  }
  // Needs at least one Init that reached the factory and succeeded, since back() on an empty
  // vector is undefined. After a second Init it means the newer captor.
  ScriptedCaptor& Captor() { return *mFactory.captors.back(); }
  int Append(const CameraFrame& f, int64_t t = 1000) {
    return mWrapper->AppendFrame(f.Data(), f.Length(), f.conf, 0, t, 0, false);
  }
  std::string DumpRoot() const { return mStorage.Path() + "/appdata/idcard_captor/"; }

  test::TempDir mStorage;
  // Declared before mWrapper and so destroyed after it, which keeps the pointer inside the
  // wrapper's factory valid for the wrapper's whole life.
  ScriptedFactory mFactory;
  std::unique_ptr<IDCardCaptorAndroidWrapper> mWrapper;
};

TEST_F(WrapperWithDouble, BeforeInitNothingReachesACaptor) {
  const CameraFrame frame;
  EXPECT_EQ(mWrapper->Reset(), status::kNotInitialized);
  EXPECT_EQ(Append(frame), status::kNotInitialized);
  EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "a"),
            status::kNotInitialized);
  const CardCaptureBestFrameForJava best = mWrapper->GetBestFrame();
  EXPECT_EQ(best.width, 0);
  EXPECT_EQ(best.height, 0);
  EXPECT_EQ(best.pPixels, nullptr);
  EXPECT_TRUE(mFactory.calls.empty());
  // Files would overlook an empty directory, so the directory itself is checked: SaveFrame must
  // give up before creating it.
  EXPECT_FALSE(fs::exists(mStorage.Path() + "/appdata"));
}

TEST_F(WrapperWithDouble, CaptureStateBecomesTheAnswer) {
  ASSERT_EQ(InitDouble(), 0);
  // The rows cover three rules. A captured card gives 0 whatever the hint, and an uncaptured one
  // gives its hint. States 3 and 0 are neither and give kInvalidInput. A non-zero code wins over
  // both, so -6201 comes back even with kCaptured.
  const struct {
    Answer answer;
    int expected;
  } cases[] = {
      {{0, hint::kGlare, kCaptured}, 0},
      {{0, hint::kChecksPassed, kCaptured}, 0},
      {{0, hint::kWaiting, kNotCaptured}, hint::kWaiting},
      {{0, hint::kChecksPassed, kNotCaptured}, hint::kChecksPassed},
      {{0, hint::back::kInvalidPeriod, kNotCaptured}, hint::back::kInvalidPeriod},
      {{0, hint::kGlare, 3}, status::kInvalidInput},
      {{0, hint::kGlare, 0}, status::kInvalidInput},
      {{-6201, hint::kGlare, kCaptured}, -6201},
      {{200, hint::kGlare, kNotCaptured}, 200},
      {{status::kNotInitialized, 0, kNotCaptured}, status::kNotInitialized},
  };
  const CameraFrame frame;
  int64_t t = 5000;
  for (const auto& c : cases) {
    Captor().next = c.answer;
    EXPECT_EQ(Append(frame, t), c.expected)
        << "code " << c.answer.code << " hint " << c.answer.hintCode << " state " << c.answer.captureState;
    // The time moves on by 33 for the next case, so a timestamp left over from an earlier frame
    // would not match.
    EXPECT_EQ(Captor().timestamps.back(), t);
    t += 33;
  }
  // The converted frame: target width plus both margins, target height, RGB.
  ASSERT_EQ(Captor().frames.size(), std::size(cases));
  // Target width 8 plus a margin of 2 on both sides makes 12.
  EXPECT_EQ(Captor().frames[0].width, 12u);
  EXPECT_EQ(Captor().frames[0].height, 6u);
  EXPECT_EQ(Captor().frames[0].channels, 3u);
}

TEST_F(WrapperWithDouble, ConversionFailuresNeverReachTheCaptor) {
  ASSERT_EQ(InitDouble(), 0);
  const CameraFrame frame;
  ImageForVerifyConf turned = frame.conf;
  // A turn of 45 degrees is refused by the conversion with its own status, which the wrapper
  // passes on unchanged.
  turned.preRotationDegree = 45;
  ImageForVerifyConf empty = frame.conf;
  empty.targetWidth = 0;
  EXPECT_EQ(mWrapper->AppendFrame(nullptr, 0, frame.conf, 0, 0, 0, false), status::kCameraFrameMissing);
  // A buffer just one byte too short gets the same status as no buffer at all.
  EXPECT_EQ(mWrapper->AppendFrame(frame.Data(), frame.Length() - 1, frame.conf, 0, 0, 0, false),
            status::kCameraFrameMissing);
  EXPECT_EQ(mWrapper->AppendFrame(frame.Data(), frame.Length(), turned, 0, 0, 0, false), -10001);
  EXPECT_EQ(mWrapper->AppendFrame(frame.Data(), frame.Length(), empty, 0, 0, 0, false), status::kInvalidValue);
  EXPECT_TRUE(Captor().frames.empty());

  EXPECT_EQ(mWrapper->SaveFrame(nullptr, 0, frame.conf, 0, 0, "a"), status::kCameraFrameMissing);
  EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), turned, 0, 0, "a"), -10001);
  // WriteFrame converts before it creates directories, so a failed conversion leaves no file.
  EXPECT_TRUE(Files(mStorage.Path()).empty());
}

// Configurations beyond the limits, or with shares that are not usable, are
// refused with -10031 before anything is allocated: nothing reaches the
// captor and nothing is written.
TEST_F(WrapperWithDouble, RefusedConfigurationsNeverReachTheCaptor) {
  ASSERT_EQ(InitDouble(), 0);
  const CameraFrame frame;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so NaN and infinity are
    // handed in as arguments.
    void (*change)(ImageForVerifyConf*, float, float);
  };
  // The rows change one setting group at a time in a frame that is otherwise accepted. The offset
  // 3.4e37 is finite, so a check for NaN and infinity alone would let it through.
  const Case cases[] = {
      {"target width of int's largest value", [](ImageForVerifyConf* c, float, float) {
         // Adding the margin of 2 on both sides to this width would overflow an int, so the
         // refusal has to come before such a sum is taken in that type.
         c->targetWidth = std::numeric_limits<int>::max();
       }},
      {"20000 x 20000", [](ImageForVerifyConf* c, float, float) {
         // Both sides fit an int easily, but together they mean 400 million pixels, or 1.2 billion
         // bytes for three channels.
         c->targetWidth = c->targetHeight = 20000;
       }},
      {"margins past the side limit", [](ImageForVerifyConf* c, float, float) {
         // The target width alone is harmless here: 8 + 2 * 4093 = 8194 columns, the same figure
         // as the frame width in the next case.
         c->horizontalMargin = 4093;
       }},
      {"frame past the side limit", [](ImageForVerifyConf* c, float, float) { c->imgWidth = 8194; }},
      {"offset 3.4e37", [](ImageForVerifyConf* c, float, float) { c->verticalOffset = 3.4e37f; }},
      {"offset NaN", [](ImageForVerifyConf* c, float nan, float) { c->verticalOffset = nan; }},
      {"offset minus infinity", [](ImageForVerifyConf* c, float, float inf) {
         c->verticalOffset = -inf;
       }},
      {"percent 0", [](ImageForVerifyConf* c, float, float) { c->horizontalPercent = 0.0f; }},
      {"percent NaN", [](ImageForVerifyConf* c, float nan, float) { c->horizontalPercent = nan; }},
      {"percent infinite", [](ImageForVerifyConf* c, float, float inf) {
         c->horizontalPercent = inf;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case keeps one change from leaking into the next.
    ImageForVerifyConf conf = frame.conf;
    c.change(&conf, nan, inf);
    // Both entry points are tried, because they convert through the same helper but run different
    // steps before and after it.
    EXPECT_EQ(mWrapper->AppendFrame(frame.Data(), frame.Length(), conf, 0, 0, 0, false), -10031);
    EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), conf, 0, 0, "a"), -10031);
  }
  EXPECT_TRUE(Captor().frames.empty());
  EXPECT_TRUE(Files(mStorage.Path()).empty());
}

// No exception leaves the wrapper: a captor that runs out of memory is -10008.
TEST_F(WrapperWithDouble, RunningOutOfMemoryIsAStatus) {
  ASSERT_EQ(InitDouble(), 0);
  const CameraFrame frame;
  Captor().runOutOfMemory = true;
  // The captor throws bad_alloc out of ProcessFrame, and the handler in AppendFrame turns it into
  // this status.
  EXPECT_EQ(Append(frame), status::kObjectMissing);
}

TEST_F(WrapperWithDouble, InitReadsBothPathsAndPassesTheSide) {
  // The first two texts yield no object with keys, the next two lack one key, and the last two
  // hold a value of the wrong type. A factory call is not expected for any of them.
  const struct {
    std::string text;
    int expected;
  } refused[] = {
      {"not json at all", status::kJsonKeyMissing},
      {"", status::kJsonKeyMissing},
      {R"({"model_path": "/m"})", status::kJsonKeyMissing},
      {R"({"sdcard_path": "/s"})", status::kJsonKeyMissing},
      {R"({"sdcard_path": {"a": 1}, "model_path": "/m"})", status::kJsonTypeError},
      {R"({"sdcard_path": "/s", "model_path": ["/m"]})", status::kJsonTypeError},
  };
  for (const auto& c : refused) EXPECT_EQ(mWrapper->Init(c.text, IDCARD_FRONT), c.expected) << c.text;
  // A text that breaks off does not parse, plain or complemented: none of
  // the keys read before the break count.
  const std::string whole = Config(mStorage.Path(), "/models");
  // Only the last character goes, the closing brace, so both keys and their values still stand
  // complete in the text.
  const std::string broken = whole.substr(0, whole.size() - 1);
  std::string inverted;
  ASSERT_EQ(InvertBytes(broken, &inverted), 0);
  EXPECT_EQ(mWrapper->Init(broken, IDCARD_FRONT), status::kJsonKeyMissing);
  EXPECT_EQ(mWrapper->Init(inverted, IDCARD_FRONT), status::kJsonKeyMissing);
  // The paths are read before the factory is asked, so none of the refused texts may have led to a
  // call.
  EXPECT_TRUE(mFactory.calls.empty());

  // The wrapper hands unknown sides on as they are, since choosing a captor for them is the
  // factory's work. The model path changes with the side, so a stale value from an earlier round
  // would be noticed.
  for (int side : {0, 1, 2, 7, -1}) {
    ASSERT_EQ(mWrapper->Init(Config(mStorage.Path(), "/models/" + std::to_string(side)), side), 0);
    EXPECT_EQ(mFactory.calls.back().side, side);
    EXPECT_EQ(mFactory.calls.back().modelPath, "/models/" + std::to_string(side));
  }
  // A complemented text is read too.
  ASSERT_EQ(InvertBytes(Config(mStorage.Path(), "/inverted"), &inverted), 0);
  ASSERT_EQ(mWrapper->Init(inverted, IDCARD_BACK), 0);
  EXPECT_EQ(mFactory.calls.back().modelPath, "/inverted");
  EXPECT_EQ(mFactory.calls.back().side, IDCARD_BACK);
}

TEST_F(WrapperWithDouble, AFailedInitKeepsTheEarlierCaptorAndStorage) {
  ASSERT_EQ(InitDouble(), 0);
  // The reference stays valid across later Inits because mFactory keeps its own share of the
  // captor.
  ScriptedCaptor& first = Captor();
  first.next = {0, hint::kBlurred, kNotCaptured};
  test::TempDir other;
  mFactory.status = status::kUnknownType;
  // This Init fails inside the factory and the next one before reaching it, so both kinds of
  // failure are covered.
  EXPECT_EQ(mWrapper->Init(Config(other.Path(), "/broken"), IDCARD_BACK), status::kUnknownType);
  EXPECT_EQ(mWrapper->Init("{}", IDCARD_BACK), status::kJsonKeyMissing);
  const CameraFrame frame;
  // Only the first captor was scripted to answer kBlurred, so this hint shows that it is still in
  // use.
  EXPECT_EQ(Append(frame), hint::kBlurred);
  EXPECT_EQ(first.frames.size(), 1u);
  // The dump has to appear under mStorage and not under other, which shows that the storage path
  // was kept together with the captor.
  ASSERT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "kept"), 0);
  EXPECT_EQ(Files(DumpRoot()).size(), 1u);
  EXPECT_TRUE(Files(other.Path()).empty());

  // A factory that reports success without a captor is refused.
  test::TempDir storage;
  // Returns 0 without setting the pointer. Taking that as success would leave Init reporting 0
  // while later frames are refused.
  IDCardCaptorAndroidWrapper empty([](int, const std::string&, std::shared_ptr<CardCaptor>*) { return 0; });
  EXPECT_EQ(empty.Init(Config(storage.Path(), "/m"), IDCARD_FRONT), status::kObjectMissing);
  EXPECT_EQ(empty.AppendFrame(frame.Data(), frame.Length(), frame.conf, 0, 0, 0, false),
            status::kNotInitialized);
}

TEST_F(WrapperWithDouble, ASecondInitReplacesTheCaptor) {
  ASSERT_EQ(InitDouble(IDCARD_FRONT), 0);
  ASSERT_EQ(InitDouble(IDCARD_BACK), 0);
  ASSERT_EQ(mFactory.captors.size(), 2u);
  const CameraFrame frame;
  mFactory.captors[1]->next = {0, hint::kChecksPassed, kNotCaptured};
  EXPECT_EQ(Append(frame), hint::kChecksPassed);
  // The replaced captor is still held by the factory's list, so it can be checked for having
  // received nothing.
  EXPECT_TRUE(mFactory.captors[0]->frames.empty());
  EXPECT_EQ(mFactory.captors[1]->frames.size(), 1u);
}

TEST_F(WrapperWithDouble, ACapturedSessionAnswersZeroUntilReset) {
  ASSERT_EQ(InitDouble(), 0);
  const CameraFrame frame;
  Captor().next = {0, hint::kWaiting, kNotCaptured};
  EXPECT_EQ(Append(frame), hint::kWaiting);
  Captor().next = {0, hint::kChecksPassed, kCaptured};
  // The wrapper keeps no captured flag of its own; the zero is derived anew from the captor's
  // state on each frame.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Append(frame), 0);
  EXPECT_EQ(mWrapper->Reset(), 0);
  EXPECT_EQ(Captor().resets, 1);
  Captor().next = {0, hint::kWaiting, kNotCaptured};
  EXPECT_EQ(Append(frame), hint::kWaiting);
  // A failing captor Reset must come back to the caller as it is, although the wrapper has renewed
  // its session name by then.
  Captor().resetStatus = -10001;
  EXPECT_EQ(mWrapper->Reset(), -10001);
}

TEST_F(WrapperWithDouble, BestFrameIsOpaqueArgbRowByRow) {
  ASSERT_EQ(InitDouble(), 0);
  // The scripted image is still empty here, so the record must have no size and no array, even
  // though a captor exists.
  CardCaptureBestFrameForJava none = mWrapper->GetBestFrame();
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  EXPECT_EQ(none.pPixels, nullptr);

  ImageBaseCImg<unsigned char> image(4, 3, 3);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x) {
      // The channels follow different formulas, so swapped channels or swapped rows and columns
      // would show. At x = 3, y = 2 they are 49, 66 and 9.
      image.SetPixel(x, y, 0, (unsigned char)(16 * x + 1));
      image.SetPixel(x, y, 1, (unsigned char)(32 * y + 2));
      image.SetPixel(x, y, 2, (unsigned char)(x * y + 3));
    }
  Captor().bestImage = image;
  CardCaptureBestFrameForJava best = mWrapper->GetBestFrame();
  ASSERT_EQ(best.width, 4);
  ASSERT_EQ(best.height, 3);
  ASSERT_NE(best.pPixels, nullptr);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 4; ++x) {
      const uint32_t expected = 0xFF000000u | (16 * x + 1) << 16 | (32 * y + 2) << 8 | (x * y + 3);
      // The pixel is compared as unsigned because an alpha of 255 sets the top bit and makes the
      // int32_t negative. At x = 3, y = 2 the value is 0xFF314209.
      EXPECT_EQ(uint32_t(best.pPixels[y * 4 + x]), expected) << x << ", " << y;
    }
  // The record has no destructor, so the receiver has to free the array itself.
  delete[] best.pPixels;
}

TEST_F(WrapperWithDouble, SaveFrameNamesAndBytes) {
  ASSERT_EQ(InitDouble(), 0);
  // The picture is turned by 90 degrees, so the dump must hold the upright frame and not the
  // camera's layout.
  const CameraFrame frame(90, 2);
  // The name is the index, the whole seconds and the remaining milliseconds without leading zeros,
  // so 7 stays "_7". Negative times are cut toward zero: -1500 gives second -1 and remainder -500.
  const struct {
    int frameIndex;
    int64_t timestampMs;
    std::string name;
  } cases[] = {
      {12, 1700000000123, "12_" + TimeToString(1700000000, 8) + "_123.rgb"},
      {12, 1700000000007, "12_" + TimeToString(1700000000, 8) + "_7.rgb"},
      {0, -1500, "0_" + TimeToString(-1, 8) + "_-500.rgb"},
      {-3, 999, "-3_" + TimeToString(0, 8) + "_999.rgb"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, c.frameIndex, c.timestampMs,
                                  "front"),
              0);
  }
  const std::set<std::string> files = Files(DumpRoot());
  ASSERT_EQ(files.size(), std::size(cases));
  // The paths are relative to the dump root, so the first component is the session name. No Reset
  // happens in between, so all the cases share it.
  const std::string session = fs::path(*files.begin()).begin()->string();
  const std::string planes = frame.Planes();
  EXPECT_EQ(planes.size(), 12u * 6u * 3u);
  EXPECT_EQ((unsigned char)planes[0], 255);  // the left margin
  for (const auto& c : cases) {
    const std::string path = DumpRoot() + session + "/front/" + c.name;
    std::string bytes;
    ASSERT_EQ(ReadFileToString(path, &bytes), 0) << path;
    EXPECT_EQ(bytes, planes);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. Files are 0600, while
    // directories need the execute bit to be entered and are 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  for (const std::string& dir : {DumpRoot() + session, DumpRoot() + session + "/front"}) {
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  // The session name is the time of construction.
  const double now = GetCurrentTimeInSeconds();
  // The wrapper was built in SetUp, slightly before now, so the two preceding seconds are accepted
  // as well.
  EXPECT_TRUE(session == TimeToString(time_t(now), 8) || session == TimeToString(time_t(now) - 1, 8) ||
              session == TimeToString(time_t(now) - 2, 8))
      << session;
}

TEST_F(WrapperWithDouble, ResetStartsANewDumpDirectory) {
  ASSERT_EQ(InitDouble(), 0);
  const CameraFrame frame;
  ASSERT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "d"), 0);
  // Session names have whole seconds: wait for the next one (bounded).
  const time_t start = time_t(GetCurrentTimeInSeconds());
  // At most 300 pauses of 10 milliseconds, about three seconds, so a clock that stands still
  // cannot hang the test.
  for (int i = 0; i < 300 && time_t(GetCurrentTimeInSeconds()) == start; ++i) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  ASSERT_EQ(mWrapper->Reset(), 0);
  // The index, time and subDir are the same as before Reset, so only the session directory keeps
  // the two files apart.
  ASSERT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "d"), 0);
  std::set<std::string> sessions;
  for (const auto& e : fs::directory_iterator(DumpRoot())) sessions.insert(e.path().filename().string());
  EXPECT_EQ(sessions.size(), 2u);
  EXPECT_EQ(Files(DumpRoot()).size(), 2u);
}

TEST_F(WrapperWithDouble, DumpPathsCannotLeaveTheStorageDirectory) {
  const CameraFrame frame;
  // Rejected are a slash at any position and the two special directory names. The scripted Init
  // succeeds each time, so the refusal comes from SaveFrame.
  for (const char* subDir : {"a/b", "/", ".", "..", "../x", "x/"}) {
    ASSERT_EQ(InitDouble(), 0);
    EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, subDir),
              status::kInvalidValue)
        << subDir;
  }
  // Storage directories below mStorage that climb out of their own level.
  const std::string inner = mStorage.Path() + "/inner";
  for (const std::string& sdcard : {inner + "/..", inner + "/../x", inner + "/a/../../b", std::string("..")}) {
    // Init accepts such a storage path without looking at it; it is judged only when a frame is to
    // be saved.
    ASSERT_EQ(mWrapper->Init(Config(sdcard, "/models"), IDCARD_FRONT), 0);
    EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "a"),
              status::kInvalidValue)
        << sdcard;
  }
  EXPECT_TRUE(Files(mStorage.Path()).empty());
  // The absence of files is not enough here, since creating the directory alone would already be a
  // step too far.
  EXPECT_FALSE(fs::exists(mStorage.Path() + "/appdata"));
  // Names that only look like dots are plain directories.
  ASSERT_EQ(InitDouble(), 0);
  for (const char* subDir : {"...", "..a", ""}) {
    EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, subDir), 0) << subDir;
  }
  // All three dumps have the same file name, so the count of three shows that they went to
  // different directories. The empty subDir writes straight into the session directory.
  EXPECT_EQ(Files(DumpRoot()).size(), 3u);
}

TEST_F(WrapperWithDouble, StorageFailuresAreReported) {
  const CameraFrame frame;
  // A storage "directory" that is a file: no directory can be made below it.
  const std::string file = mStorage.Write("plain", "x");
  // Init succeeds because it only stores the path and does not touch the file system there.
  ASSERT_EQ(mWrapper->Init(Config(file, "/models"), IDCARD_FRONT), 0);
  EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 1000, "a"),
            status::kCreateDirectoryFailed);

  // A directory where the dump file goes: the write fails.
  ASSERT_EQ(InitDouble(), 0);
  // This first dump creates the directories and reveals the session name, which the test needs to
  // build the path it blocks.
  ASSERT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 1, 5123, "a"), 0);
  const std::string written = DumpRoot() + *Files(DumpRoot()).begin();
  // Index 2 gives a name the first dump did not use, in the same directory, so the path is free to
  // be taken by a directory.
  const std::string blocked = fs::path(written).parent_path().string() + "/" + FrameDumpName(2, 5123) + ".rgb";
  ASSERT_TRUE(fs::create_directory(blocked));
  EXPECT_EQ(mWrapper->SaveFrame(frame.Data(), frame.Length(), frame.conf, 2, 5123, "a"),
            status::kFileOpenFailed);
}

// The real captors, built from the model directories the test support writes.
class WrapperWithCaptors : public testing::Test {
 protected:
  // Runs once for the whole suite, so both tests share the written model directories and must only
  // read them.
  static void SetUpTestSuite() {
    sFront = new test::FrontCaptorFixture();
    // The result is kept so that the tests can assert it themselves before they rely on the
    // directory.
    sFrontWritten = sFront->Write();
    sBack = new test::TempDir();
    test::WriteBackModelDirectory(sBack->Path());
  }
  static void TearDownTestSuite() {
    delete sFront;
    delete sBack;
  }

  static test::FrontCaptorFixture* sFront;
  static bool sFrontWritten;
  static test::TempDir* sBack;
  test::TempDir mStorage;
};
test::FrontCaptorFixture* WrapperWithCaptors::sFront = nullptr;
bool WrapperWithCaptors::sFrontWritten = false;
test::TempDir* WrapperWithCaptors::sBack = nullptr;

TEST_F(WrapperWithCaptors, OnlySideTwoBuildsTheBackCaptor) {
  ASSERT_TRUE(sFrontWritten);
  const struct {
    int side;
    bool front;
  } sides[] = {{0, true}, {1, true}, {7, true}, {-2, true}, {2, false}};
  for (const auto& s : sides) {
    // The default constructor is used, so these cases go through CreateCardCaptor and real files.
    // A new wrapper for each side keeps an earlier captor from mattering.
    IDCardCaptorAndroidWrapper wrapper;
    const std::string right = s.front ? sFront->Dir() : sBack->Path();
    const std::string wrong = s.front ? sBack->Path() : sFront->Dir();
    // The other side's directory lacks this side's files.
    EXPECT_NE(wrapper.Init(Config(mStorage.Path(), wrong), s.side), 0) << s.side;
    // This Init follows a failed one on the same wrapper, so it also shows that a failure does not
    // block a later attempt.
    EXPECT_EQ(wrapper.Init(Config(mStorage.Path(), right), s.side), 0) << s.side;
  }
}

TEST_F(WrapperWithCaptors, AMissingFileGivesItsLoadStatusAndKeepsTheCaptor) {
  ASSERT_TRUE(sFrontWritten);
  // The front directory without its model file.
  test::TempDir partial;
  // Works on a copy because the fixture's directory is shared and must stay complete for the other
  // test.
  for (const auto& e : fs::directory_iterator(sFront->Dir())) {
    fs::copy(e.path(), partial.Path() + "/" + e.path().filename().string(), fs::copy_options::recursive);
  }
  ASSERT_TRUE(fs::remove(partial.Path() + "/front_idcard_auto_captor_model.json"));
  IDCardCaptorAndroidWrapper fresh;
  // The status is kept for a comparison further down, where a wrapper that already has a captor
  // must report the same failure.
  const int missing = fresh.Init(Config(mStorage.Path(), partial.Path()), IDCARD_FRONT);
  EXPECT_EQ(missing, status::kJsonKeyMissing);  // no "model_key_set"

  // An empty model directory fails at the parameter file.
  test::TempDir nothing;
  const int noParam = fresh.Init(Config(mStorage.Path(), nothing.Path()), IDCARD_FRONT);
  EXPECT_EQ(noParam, status::kJsonKeyMissing);

  // The front captor answers "waiting" for a grey frame during its start delay.
  ImageBaseCImg<unsigned char> grey(640, 404, 3);
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned y = 0; y < 404; ++y)
      for (unsigned x = 0; x < 640; ++x) grey.SetPixel(x, y, c, 128);
  test::EncodedNv21 nv21;
  ASSERT_EQ(test::EncodeNv21(grey, 0, false, &nv21), 0);
  // Target and picture have the same size and there is no margin or rotation, so the captor
  // receives a 640 x 404 frame.
  const ImageForVerifyConf conf{nv21.width, nv21.height, 640, 404, 1.0f, 0.0f, 0, 0, false};
  const char* data = reinterpret_cast<const char*>(nv21.bytes.data());
  const int length = int(nv21.bytes.size());

  IDCardCaptorAndroidWrapper wrapper;
  EXPECT_EQ(wrapper.AppendFrame(data, length, conf, 0, 1000, 0, false), status::kNotInitialized);
  ASSERT_EQ(wrapper.Init(Config(mStorage.Path(), sFront->Dir()), IDCARD_FRONT), 0);
  EXPECT_EQ(wrapper.AppendFrame(data, length, conf, 0, 1000, 0, false), hint::kWaiting);
  EXPECT_EQ(wrapper.Init(Config(mStorage.Path(), partial.Path()), IDCARD_FRONT), missing);
  // Without a captor this would be kNotInitialized, so the hint shows that the failed Init left
  // one in place. The frame is only 33 milliseconds later, still within the start delay.
  EXPECT_EQ(wrapper.AppendFrame(data, length, conf, 1, 1033, 0, false), hint::kWaiting);
  // Frames have been processed by now, but none during the delay became a best frame, so the
  // record stays empty.
  const CardCaptureBestFrameForJava best = wrapper.GetBestFrame();
  EXPECT_EQ(best.width, 0);
  EXPECT_EQ(best.pPixels, nullptr);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
