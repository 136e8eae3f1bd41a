#include "face/module/facial_action/action_detector2/expression_verifiers.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/model_framework_test_doubles.h"
#include "testsupport/attribute_test_support.h"
#include "testsupport/face_record_builder.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// A frame's stored expression result.
enum Res { kAbsent, kYes, kNo };

// One row of a script. The first four values describe the input; the last depends on all the rows
// before it as well.
struct Frame {
  Res open, closed;
  int dx;         // landmark face box moved right by dx: overlap 1.0 at 0, 0.905 at 5, 0.852 at 8
  double angleY;  // beyond 15 the frame is ignored
  int state;      // expected after the frame
};

// kAbsent leaves the key out while kNo stores a negative result. Both must read as negative, but
// they take different ways through IsResultPositive.
FaceResult FrameFace(const Frame& f, const std::string& openKey, const std::string& closeKey) {
  test::FaceRecordRecipe recipe;
  // The box is 100 by 100, so a shift of 5 shares 95 columns out of a union of 105, which is
  // 0.905, just above the limit of 0.9.
  recipe.box = Rect(200 + f.dx, 100, 100, 100);
  recipe.angleY = f.angleY;
  FaceResult face = test::MakeFaceRecord(recipe);
  if (f.open != kAbsent) test::WriteAttributeResult(&face, openKey, f.open == kYes);
  if (f.closed != kAbsent) test::WriteAttributeResult(&face, closeKey, f.closed == kYes);
  return face;
}

// The composite configurations of both machines over one-weight SVMs.
class ExpressionVerifierTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the file exists by the time ModelMember puts its name into a
  // configuration.
  void SetUp() override { mSvm = test::WriteOneWeightSvm(mDir, "svm.bin", test::kFlatBin, 0.0); }

  std::string ModelMember(const std::string& type) const {
    return R"({"type": ")" + type + R"(", "config": )" + test::ClassifierJson(mDir, mSvm, 24, 12, "") + "}";
  }

  // The members of keys; missing is marked "null_model".
  std::string ModelJson(const std::vector<std::string>& keys, const std::string& missing) const {
    // The comma goes before every key but the first, which keeps the list valid JSON for any
    // number of keys.
    std::string text = R"({"common_path": ")" + mDir.Path() + R"(/", "model_key_set": [)";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", \"" : "\"") + keys[i] + "\"";
    text += "]";
    for (const std::string& key : keys) {
      // A missing member keeps its key in the list and in the text; only its type changes, to a
      // name that neither machine's CreateModel knows.
      text += ", \"" + key + "\": " + (key == missing ? R"({"type": "null_model", "config": {}})" : ModelMember(key));
    }
    return text + "}";
  }

  // Own keys sit beside the members at the top level, because Load hands the same text first to
  // the composite and then to the machine's own reader. All members share one memberConfig.
  std::string ParamJson(const std::vector<std::string>& keys, const std::string& missing,
                        const std::string& memberConfig, const std::string& ownKeys) const {
    std::string text = R"({"common_path": ")" + mDir.Path() + R"(/", "object_key_set": [)";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", \"" : "\"") + keys[i] + "\"";
    text += "]";
    for (const std::string& key : keys) {
      // Only the type is swapped, so the key still appears in object_key_set.
      const std::string type = key == missing ? "null_param" : key;
      text += ", \"" + key + R"(": {"type": ")" + type + R"(", "config": )" + memberConfig + "}";
    }
    return text + ", " + ownKeys + "}";
  }

  // The overlap is set to 0.5 on purpose below the fixed 0.9: a frame at 0.852 would stay steady
  // if the configured value were used, yet the scripts expect a restart.
  static std::string EyeKeys(int toStart, int toPass) {
    return R"("angle_x_threshold": 10, "angle_y_threshold": 15, "min_detect_rect_overlap": 0.5, )"
           R"("num_frames_wait_to_start": )" + std::to_string(toStart) +
           R"(, "num_frames_wait_to_pass": )" + std::to_string(toPass);
  }
  // Both mouth frame counts are 2, yet the scripts pass on the first open frame, which shows that
  // they do not delay the machine.
  static std::string MouthKeys(int toStart) {
    return R"("angle_x_threshold": 10, "angle_y_threshold": 15, "min_mouth_open_frame": 2, )"
           R"("min_mouth_close_frame": 2, "min_detect_rect_overlap": 0.5, "num_frames_wait_to_start": )" +
           std::to_string(toStart);
  }

  // Each name serves both as member key and as type, so it must be one that CreateModel and
  // CreateParameter know and that Init looks up.
  const std::vector<std::string> kEyeKeys = {"eye_open_expression", "eye_close_expression"};
  const std::vector<std::string> kMouthKeys = {"mouth_open_expression", "mouth_close_expression"};
  const std::string kEyeParam = R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye"})";
  const std::string kMouthParam =
      R"({"threshold": 0.0, "open_or_close": "open", "attribute_name": "mouth", "udd_threshold": 1.0})";

  // missingModel and missingParam name a member left out on either side.
  int InitEye(EyeCloseVerifier* machine, int toStart, int toPass, const std::string& missingModel = "",
              const std::string& missingParam = "") {
    // The vector owns a pointer, not the object, so the composite stays at its address when the
    // vector grows and the model pointer kept by the machine remains valid.
    auto& model = *mEyeModels.emplace_back(std::make_unique<EyeCloseVerifierModel>());
    auto& param = *mEyeParams.emplace_back(std::make_unique<EyeCloseVerifierParam>());
    // Codes from loading and from Init come back the same way, so a caller sees the first failure
    // of the three steps but not which step it was.
    int code = model.Load(ModelJson(kEyeKeys, missingModel));
    if (code != 0) return code;
    code = param.Load(ParamJson(kEyeKeys, missingParam, kEyeParam, EyeKeys(toStart, toPass)));
    if (code != 0) return code;
    return machine->Init(&model, &param);
  }
  int InitMouth(MouthOpenVerifier* machine, int toStart, const std::string& missingModel = "",
                const std::string& missingParam = "") {
    // Same ownership as in InitEye; a new pair is added on every call, even one that fails.
    auto& model = *mMouthModels.emplace_back(std::make_unique<MouthOpenVerifierModel>());
    auto& param = *mMouthParams.emplace_back(std::make_unique<MouthOpenVerifierParam>());
    int code = model.Load(ModelJson(kMouthKeys, missingModel));
    if (code != 0) return code;
    code = param.Load(ParamJson(kMouthKeys, missingParam, kMouthParam, MouthKeys(toStart)));
    if (code != 0) return code;
    return machine->Init(&model, &param);
  }

  // The two machines have no common base class; the template needs only that Verify and GetState
  // have the same form.
  template <typename Machine>
  void Run(Machine* machine, const std::vector<Frame>& frames, const std::string& openKey,
           const std::string& closeKey) {
    const ImageBaseCImg<unsigned char> colour(8, 8, 3);
    for (size_t i = 0; i < frames.size(); ++i) {
      // Counted from 1, so a failure names the row as one would count it in the script.
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      // An ASSERT returns from this helper only, not from the test that called it, so the
      // statements after Run are still executed.
      ASSERT_EQ(machine->Verify(colour, FrameFace(frames[i], openKey, closeKey)), 0);
      // No state has the value -1, so an output left unwritten would show up in the comparison.
      int state = -1;
      ASSERT_EQ(machine->GetState(&state), 0);
      // EXPECT lets the script go on, so one wrong state may bring further failures in the rows
      // after it.
      EXPECT_EQ(state, frames[i].state);
    }
  }

  // Declared first and therefore destroyed last, after the composites that were loaded from its
  // files.
  test::TempDir mDir;
  std::string mSvm;
  // Composites live as long as the machines that keep their models.
  std::vector<std::unique_ptr<EyeCloseVerifierModel>> mEyeModels;
  std::vector<std::unique_ptr<EyeCloseVerifierParam>> mEyeParams;
  std::vector<std::unique_ptr<MouthOpenVerifierModel>> mMouthModels;
  std::vector<std::unique_ptr<MouthOpenVerifierParam>> mMouthParams;
};

// The turned row with a shift of 30 would overlap by only 70/130 = 0.54 and restart the machine if
// it were looked at. Staying in state 1 shows that the angle test comes before the overlap.
TEST_F(ExpressionVerifierTest, BlinkNeedsSteadyOpenEyesThenClosedEyesAndCountsToPass) {
  EyeCloseVerifier machine;
  ASSERT_EQ(InitEye(&machine, 3, 2), 0);
  Run(&machine,
      {
          {kAbsent, kAbsent, 0, 0, 0},  // nothing stored: negative
          {kYes, kYes, 0, 0, 0},        // open and closed at once
          {kYes, kNo, 0, 0, 1},         // reference taken, counter 1
          {kAbsent, kAbsent, 0, 0, 1},  // steadying ignores the eyes: counter 2
          {kYes, kNo, 8, 0, 0},         // overlap 0.85 with the reference: restart
          {kYes, kNo, 0, 0, 1},
          {kYes, kNo, 30, 20, 1},       // turned away: ignored
          {kYes, kNo, 5, 0, 1},         // overlap 0.905: counter 2
          {kYes, kNo, 0, 0, 2},         // counter 3
          {kNo, kYes, 0, 20, 2},        // ignored
          {kAbsent, kAbsent, 0, 0, 2},
          {kYes, kYes, 0, 0, 2},
          {kNo, kYes, 0, 0, 4},         // closed: counter 0
          {kNo, kYes, 0, -20, 4},       // ignored
          {kAbsent, kAbsent, 40, 0, 4}, // counter 1, whatever the eyes and the box
          {kYes, kNo, 0, 0, 3},         // counter 2: passed with the eyes open again
          {kNo, kYes, 0, 0, 3},
          {kYes, kNo, 0, 20, 3},
      },
      "eye_open_result", "eye_close_result");
  // The counter is still 2 from the pass. Ending in state 1 after one open frame shows that the
  // machine left state 3 and began a new steady phase.
  ASSERT_EQ(machine.Reset(), 0);
  Run(&machine, {{kYes, kNo, 0, 0, 1}}, "eye_open_result", "eye_close_result");
}

// With a start count of 1 the steady state is skipped altogether.
TEST_F(ExpressionVerifierTest, OneFrameCountsGoStraightOn) {
  EyeCloseVerifier eyes;
  ASSERT_EQ(InitEye(&eyes, 1, 1), 0);
  // Even a pass count of 1 needs a frame after the closing one: closing sets the counter to 0 and
  // state 4, and the next frame makes it 1 and passes.
  Run(&eyes, {{kYes, kNo, 0, 0, 2}, {kNo, kYes, 0, 0, 4}, {kNo, kYes, 0, 0, 3}}, "eye_open_result",
      "eye_close_result");
  MouthOpenVerifier mouth;
  ASSERT_EQ(InitMouth(&mouth, 1), 0);
  Run(&mouth, {{kNo, kYes, 0, 0, 2}, {kYes, kNo, 0, 0, 3}}, "mouth_open_result", "mouth_close_result");
}

// The open mouth during the steady phase must neither pass nor restart; only the frames after
// state 2 is reached can pass.
TEST_F(ExpressionVerifierTest, MouthOpeningNeedsASteadyClosedMouthFirst) {
  MouthOpenVerifier machine;
  ASSERT_EQ(InitMouth(&machine, 3), 0);
  Run(&machine,
      {
          {kYes, kNo, 0, 0, 0},         // open before closed: nothing
          {kAbsent, kAbsent, 0, 0, 0},
          {kNo, kYes, 0, 0, 1},         // closed: reference, counter 1
          {kYes, kNo, 0, 0, 1},         // steadying ignores the mouth: counter 2
          {kNo, kYes, 8, 0, 0},         // overlap 0.85: restart
          {kNo, kYes, 0, 0, 1},
          {kNo, kYes, 0, -20, 1},       // ignored
          {kAbsent, kAbsent, 5, 0, 1},  // overlap 0.905: counter 2
          {kNo, kYes, 0, 0, 2},         // counter 3
          {kYes, kNo, 0, 20, 2},        // ignored
          {kYes, kYes, 0, 0, 2},
          {kAbsent, kAbsent, 0, 0, 2},
          {kYes, kNo, 0, 0, 3},
          {kNo, kYes, 0, 0, 3},
      },
      "mouth_open_result", "mouth_close_result");
}

TEST_F(ExpressionVerifierTest, AnAngleAtTheLimitCounts) {
  EyeCloseVerifier machine;
  ASSERT_EQ(InitEye(&machine, 1, 1), 0);
  // Y sits exactly on its limit of 15. The last value, the expected state, is not read by
  // FrameFace.
  FaceResult face = FrameFace({kYes, kNo, 0, 15, 0}, "eye_open_result", "eye_close_result");
  face.mFacePose.mAngleX = -10;
  // An empty image will do, since Verify does not touch it.
  ASSERT_EQ(machine.Verify(ImageBaseCImg<unsigned char>(), face), 0);
  int state = -1;
  machine.GetState(&state);
  EXPECT_EQ(state, 2);
  // Half a degree past the limit on X, while Y is still accepted, so X alone must cause the frame
  // to be dropped.
  face.mFacePose.mAngleX = -10.5;
  // Needed because the machine is already in state 2, where an ignored frame and an open-eyed one
  // would look the same.
  ASSERT_EQ(machine.Reset(), 0);
  ASSERT_EQ(machine.Verify(ImageBaseCImg<unsigned char>(), face), 0);
  machine.GetState(&state);
  EXPECT_EQ(state, 0);
}

TEST_F(ExpressionVerifierTest, InitNeedsEveryClassifierMember) {
  // The model registry is process-wide: a member left out of a later
  // configuration is missing from that composite even when registered.
  for (const std::string& missing : kEyeKeys) {
    SCOPED_TRACE(missing);
    EyeCloseVerifier machine;
    // One side is broken at a time, so each lookup has to report the fault with the other side
    // complete.
    EXPECT_EQ(InitEye(&machine, 3, 2, missing, ""), -10008);
    EXPECT_EQ(InitEye(&machine, 3, 2, "", missing), -10008);
  }
  for (const std::string& missing : kMouthKeys) {
    SCOPED_TRACE(missing);
    MouthOpenVerifier machine;
    EXPECT_EQ(InitMouth(&machine, 3, missing, ""), -10008);
    EXPECT_EQ(InitMouth(&machine, 3, "", missing), -10008);
  }
  EyeCloseVerifier eyes;
  // The complete configuration still initialises after the failed ones, so the earlier codes came
  // from the missing members.
  EXPECT_EQ(InitEye(&eyes, 3, 2), 0);
}

TEST_F(ExpressionVerifierTest, InitRefusesAParameterSetOfAnotherClass) {
  EyeCloseVerifierModel eyeModel;
  MouthOpenVerifierParam mouthParam;
  ASSERT_EQ(eyeModel.Load(ModelJson(kEyeKeys, "")), 0);
  ASSERT_EQ(mouthParam.Load(ParamJson(kMouthKeys, "", kMouthParam, MouthKeys(3))), 0);
  EyeCloseVerifier eyes;
  // The model is complete and the parameter set loads without error, so only its class can cause
  // the refusal.
  EXPECT_EQ(eyes.Init(&eyeModel, &mouthParam), -10008);
  EXPECT_EQ(eyes.Init(&eyeModel, nullptr), -10008);
  MouthOpenVerifier mouth;
  // The parameter set is of the right class here, which leaves the null model as the only reason.
  EXPECT_EQ(mouth.Init(nullptr, &mouthParam), -10008);
}

TEST_F(ExpressionVerifierTest, LoadRefusesFrameCountsBelowOneAndMissingKeys) {
  struct Case {
    std::string ownKeys;
    int code;
  };
  // The member part is valid in every case, so the code comes from the machine's own keys. The
  // last two cases leave out the pass count and give an angle as text.
  for (const Case& c : {Case{EyeKeys(0, 2), -10031}, Case{EyeKeys(3, 0), -10031}, Case{EyeKeys(-1, 1), -10031},
                        Case{EyeKeys(1, 1), 0},
                        Case{R"("angle_x_threshold": 10, "angle_y_threshold": 15, "min_detect_rect_overlap": 0.5,
                                "num_frames_wait_to_start": 3)", -10302},
                        Case{R"("angle_x_threshold": "10", "angle_y_threshold": 15, "min_detect_rect_overlap": 0.5,
                                "num_frames_wait_to_start": 3, "num_frames_wait_to_pass": 1)", -10309}}) {
    SCOPED_TRACE(c.ownKeys);
    EyeCloseVerifierParam param;
    EXPECT_EQ(param.Load(ParamJson(kEyeKeys, "", kEyeParam, c.ownKeys)), c.code);
  }
  // Tests both sides of the lower limit: 0 is refused and 1 is accepted.
  for (const Case& c : {Case{MouthKeys(0), -10031}, Case{MouthKeys(1), 0}}) {
    SCOPED_TRACE(c.ownKeys);
    MouthOpenVerifierParam param;
    EXPECT_EQ(param.Load(ParamJson(kMouthKeys, "", kMouthParam, c.ownKeys)), c.code);
  }
}

TEST(IsResultPositiveTest, AbsentOrUnreadableResultsAreNegative) {
  FaceResult face = test::MakeFaceRecord();
  EXPECT_FALSE(IsResultPositive(face, "eye_open_result"));
  test::WriteAttributeResult(&face, "eye_open_result", true);
  EXPECT_TRUE(IsResultPositive(face, "eye_open_result"));
  // A plain string in place of a stored result: the key exists, so it is the conversion that must
  // fail and read as negative.
  face.mAdditionalInfoSet["eye_close_result"] = "yes";
  EXPECT_FALSE(IsResultPositive(face, "eye_close_result"));
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
