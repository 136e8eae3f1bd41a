// The verifier's hand-offs under load: thousands of frames over action
// switches with workers that answer after random delays while reading the
// whole record, and set-up and destruction cycles. Built for the
// ThreadSanitizer run.
#include <chrono>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "testsupport/scripted_face_engines.h"
#include "testsupport/verifier_test_support.h"
#include "testsupport/background.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// The cycle test indexes this with a literal cycle % 6, so it must keep at least six entries.
constexpr int kActions[] = {0, 1, 3, 50, 53, 51};

class FacialActionVerifierStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::WriteVerifierConfig(mDir, test::DefaultVerifierKeys(), "", &mConfig), 0);
  }

  // Scripts frames from .. to: a face most of the time, wandering a little;
  // every classifier answers the frame number as its confidence.
  void Script(test::ScriptedVerifierRig* rig, int from, int to, std::minstd_rand* random) {
    // The frame to is included: the cycle test passes its frame count, so a cycle of 0 frames
    // still scripts frame 0.
    for (int f = from; f <= to; ++f) {
      if ((*random)() % 10 != 0) {
        test::ScriptedFrame answer;
        answer.detections.push_back({Rect(200 + int((*random)() % 5), 100, 150, 150), 1.0, 0});
        // The remainder is unsigned; turning it into a double before taking off 3 gives -3 to 3,
        // where an unsigned 0 - 3 would wrap to a huge value.
        answer.angleX = double((*random)() % 7) - 3;
        rig->engines->Script(f, answer);
      }
      // One draw sets all four answers, so opposite classifiers never agree: with open true,
      // eyeOpen and mouthClose get true, eyeClose and mouthOpen false.
      const bool open = (*random)() % 2 == 0;
      rig->eyeOpen->Answer(f, open, f);
      rig->eyeClose->Answer(f, !open, f);
      rig->mouthOpen->Answer(f, !open, f);
      rig->mouthClose->Answer(f, open, f);
    }
  }

  void Delays(test::ScriptedVerifierRig* rig, unsigned seed) {
    unsigned s = seed;
    for (auto* c : {rig->eyeOpen.get(), rig->eyeClose.get(), rig->mouthOpen.get(), rig->mouthClose.get()}) {
      c->SetRandomDelay(std::chrono::microseconds(200), s++);
    }
  }

  test::TempDir mDir;
  test::VerifierConfig mConfig;
};

TEST_F(FacialActionVerifierStressTest, ThousandsOfFramesOverActionSwitches) {
  test::ScriptedVerifierRig rig;
  ASSERT_EQ(rig.Build(mConfig, std::make_shared<test::ScriptedFaceEngines>()), 0);
  Delays(&rig, 7);
  FacialActionVerifier& verifier = *rig.verifier;
  verifier.SetFaceLocation(640, 480, 12.0f / 128, 0.1f, 23.0f / 128, 0.5f);
  // Shared with the lambda below without a lock: Script finishes drawing before the Background is
  // created, and afterwards only the lambda draws.
  std::minstd_rand random(11);
  constexpr int kFrames = 2000;
  Script(&rig, 0, kFrames - 1, &random);
  Image colour(640, 480, 3), gray(640, 480, 1);
  int action = kActions[0];
  ASSERT_EQ(verifier.SetCurrentAction(&action), 0);
  // The lambda captures by reference, so run is declared after everything it uses and is destroyed
  // first. A failed ASSERT returns from the lambda alone and ends the frames early.
  test::Background run([&] {
    for (int f = 0; f < kFrames; ++f) {
      if (random() % 40 == 0) {
        action = kActions[random() % (sizeof(kActions) / sizeof(kActions[0]))];
        ASSERT_EQ(verifier.SetCurrentAction(&action), 0);
      }
      // The same two images are stamped anew for each frame while the queues' items point into
      // them, so a worker still reading after AppendFrame returned would race with this write.
      test::StampFrameNumber(&colour, f);
      test::StampFrameNumber(&gray, f);
      ASSERT_EQ(verifier.AppendFrame(colour, gray), 0) << "frame " << f;
      FaceResult face;
      ASSERT_EQ(verifier.GetLastAppendedFaceResult(&face), 0);
      FacialActionVerificationResult result;
      verifier.GetFacialActionVerificationResult(&result);
      ASSERT_TRUE(result.code == 1000 || result.code == 1002) << result.code;
      // Every answer belongs to its own frame.
      for (const char* key : {"eye_open_result", "eye_close_result", "mouth_open_result", "mouth_close_result"}) {
        // A key may be absent, since only the classifiers of the current action run (all four for
        // action 0).
        if (!face.mAdditionalInfoSet.isMember(key)) continue;
        // The scripted confidence is f, so an answer left over from frame 41 would show 41 in
        // frame 42.
        ASSERT_EQ(face.mAdditionalInfoSet[key]["confidence"].asDouble(), double(f)) << key << " frame " << f;
      }
    }
  });
  EXPECT_TRUE(run.Finished(std::chrono::minutes(4)));
}

TEST_F(FacialActionVerifierStressTest, SetUpAndDestructionCycles) {
  std::minstd_rand random(5);
  test::Background run([&] {
    for (int cycle = 0; cycle < 30; ++cycle) {
      test::ScriptedVerifierRig rig;
      ASSERT_EQ(rig.Build(mConfig, std::make_shared<test::ScriptedFaceEngines>()), 0);
      // Each rig uses four seeds, so the factor 4 keeps the cycles apart: cycle 0 takes 1 to 4,
      // cycle 1 takes 5 to 8.
      Delays(&rig, unsigned(cycle) * 4 + 1);
      rig.verifier->SetFaceLocation(640, 480, 12.0f / 128, 0.1f, 23.0f / 128, 0.5f);
      // Ranges from 0 to 11; with 0 the rig is destroyed after SetCurrentAction without having
      // seen a frame.
      const int frames = int(random() % 12);
      Script(&rig, 0, frames, &random);
      int action = kActions[cycle % 6];
      ASSERT_EQ(rig.verifier->SetCurrentAction(&action), 0);
      Image colour(640, 480, 3), gray(640, 480, 1);
      for (int f = 0; f < frames; ++f) {
        test::StampFrameNumber(&colour, f);
        test::StampFrameNumber(&gray, f);
        ASSERT_EQ(rig.verifier->AppendFrame(colour, gray), 0);
      }
    }
  });
  EXPECT_TRUE(run.Finished(std::chrono::minutes(4)));
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
