// The facial action verifier's AppendFrame for action 0 (all four expression
// classifiers) on 640x480 frames of astronaut.png moving a few pixels, with
// the converted frontal cascade and the synthetic expression models, beside
// the same stages run one after another on one thread; and the hand-off cost
// of a frame whose scripted detector and classifiers answer at once. Both
// are also timed in one benchmark in alternating blocks, for their ratio on
// a machine whose load changes.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/config/member_lookup.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "testsupport/verifier_test_support.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace tavri::face::module::action_detector2;
using tavri::face::AttributeClassificationResult;
using tavri::face::FaceContinuityResult;
using tavri::face::FaceDetectorWithAlignmentInferOption;
using tavri::face::FaceResult;
using Image = tavri::ImageBaseCImg<unsigned char>;

constexpr int kShifts[] = {0, 2, 4, 2};
constexpr float kX = 0.25f, kY = 0.4f, kW = 0.3f, kH = 0.4f;

struct Bench {
  Bench() {
    if (tavri::test::WriteVerifierConfig(dir, tavri::test::DefaultVerifierKeys(), "", &config) != 0) std::abort();
    if (model.Load(config.model) != 0 || param.Load(config.param) != 0) std::abort();
    std::shared_ptr<tavri::test::ScriptedFaceEngines> engines;
    if (tavri::test::MakeCascadeFixtureEngines(model, param, &engines) != 0) std::abort();
    if (FacialActionVerifier::BuildParts(&model, &param, &parts) != 0) std::abort();
    FacePreprocessor4ActionVerifierParam* preParam = nullptr;
    if (tavri::GetParamAs(param, "face_preprocessor_4_action_verifier", &preParam) != 0) std::abort();
    parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(engines, *preParam);
    for (int shift : kShifts) {
      Image c, g;
      if (tavri::test::MakeAstronautFrame(shift, &c, &g) != 0) std::abort();
      colour.push_back(c);
      gray.push_back(g);
    }
  }
  tavri::test::TempDir dir;
  tavri::test::VerifierConfig config;
  FacialActionVerifierModel model;
  FacialActionVerifierParam param;
  FacialActionVerifierParts parts;
  std::vector<Image> colour, gray;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// The verifier over the shared parts, in action 0.
void StartAction0(Bench& b, FacialActionVerifier* verifier) {
  if (verifier->Setup(&b.model, &b.param, b.parts) != 0) std::abort();
  verifier->SetFaceLocation(640, 480, kX, kY, kW, kH);
  const int action = 0;
  verifier->SetCurrentAction(&action);
}

void BM_AppendFrameAction0(benchmark::State& state) {
  Bench& b = Shared();
  FacialActionVerifier verifier;
  StartAction0(b, &verifier);
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % b.colour.size();
    if (verifier.AppendFrame(b.colour[k], b.gray[k]) != 0) std::abort();
  }
}
BENCHMARK(BM_AppendFrameAction0)->Unit(benchmark::kMicrosecond);

// Detection in the face's search region, alignment and pose, the four
// expression classifiers, the dark-illumination classifier and the three
// continuity checks, in turn on the calling thread.
class Stages {
 public:
  explicit Stages(Bench& b) : mBench(b) {
    using namespace tavri::face;
    module::ColorHistogramBasedFaceContinuityParam* colourParam = nullptr;
    module::FaceRectBasedFaceContinuityClassifierParam* rectParam = nullptr;
    module::FacePoseBasedFaceContinuityClassifierParam* poseParam = nullptr;
    DarkIlluminationClassifierParam* darkParam = nullptr;
    if (tavri::GetParamAs(b.param, "color_histogram_based_face_continuity", &colourParam) != 0 ||
        tavri::GetParamAs(b.param, "face_rect_based_face_continuity", &rectParam) != 0 ||
        tavri::GetParamAs(b.param, "face_pose_based_face_continuity", &poseParam) != 0 ||
        tavri::GetParamAs(b.param, "dark_illumination_classification", &darkParam) != 0) {
      std::abort();
    }
    if (mColourCheck.Init(nullptr, colourParam) != 0 || mRectCheck.Init(nullptr, rectParam) != 0 ||
        mPoseCheck.Init(nullptr, poseParam) != 0 || mDark.Init(*darkParam) != 0) {
      std::abort();
    }
    if (b.parts.preprocessor->DetectBestFace(b.gray[0], &mPrevious, FaceDetectorWithAlignmentInferOption()) != 0 ||
        b.parts.preprocessor->ProcessFace(b.gray[0], &mPrevious) != 0) {
      std::abort();
    }
  }

  void Next() {
    Bench& b = mBench;
    const size_t k = mNext % b.colour.size();
    const size_t last = (mNext - 1) % b.colour.size();
    ++mNext;
    FaceDetectorWithAlignmentInferOption option;
    FacialActionVerifier::SetSearchRegion(b.colour[k], mPrevious, &option, 0.2, 0.9, 1.1);
    FaceResult face;
    b.parts.preprocessor->DetectBestFace(b.gray[k], &face, option);
    if (!face.mFaceDet.mEnabled || b.parts.preprocessor->ProcessFace(b.gray[k], &face) != 0) std::abort();
    const tavri::face::AttributeClassifierIf* classifiers[] = {b.parts.eyeOpen.get(), b.parts.eyeClose.get(),
                                                                b.parts.mouthOpen.get(), b.parts.mouthClose.get()};
    AttributeClassificationResult result;
    for (const auto* c : classifiers) c->Classify(b.gray[k], face, &result);
    mDark.Classify(b.gray[k], face, &result);
    FaceContinuityResult continuity;
    mColourCheck.Classify(b.colour[last], mPrevious, b.colour[k], face, &continuity);
    mRectCheck.Classify(b.colour[last], mPrevious, b.colour[k], face, &continuity);
    mPoseCheck.Classify(b.colour[last], mPrevious, b.colour[k], face, &continuity);
    benchmark::DoNotOptimize(continuity.score);
    mPrevious = face;
  }

 private:
  Bench& mBench;
  tavri::face::module::ColorHistogramBasedFaceContinuity mColourCheck;
  tavri::face::module::FaceRectBasedFaceContinuityClassifier mRectCheck;
  tavri::face::module::FacePoseBasedFaceContinuityClassifier mPoseCheck;
  tavri::face::DarkIlluminationClassifier mDark;
  FaceResult mPrevious;
  size_t mNext = 1;
};

void BM_StagesOneAfterAnother(benchmark::State& state) {
  Stages stages(Shared());
  for (auto _ : state) stages.Next();
}
BENCHMARK(BM_StagesOneAfterAnother)->Unit(benchmark::kMicrosecond);

// Both in the same iteration, in short alternating blocks, so that a load
// that changes over the run weighs on both alike: the mean time of each
// (append_us, stages_us) and their ratio.
void BM_AppendFrameBesideItsStages(benchmark::State& state) {
  Bench& b = Shared();
  FacialActionVerifier verifier;
  StartAction0(b, &verifier);
  Stages stages(b);
  constexpr int kBlock = 4;
  using Clock = std::chrono::steady_clock;
  Clock::duration append{0}, staged{0};
  size_t i = 0, frames = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int n = 0; n < kBlock; ++n) {
      const size_t k = i++ % b.colour.size();
      if (verifier.AppendFrame(b.colour[k], b.gray[k]) != 0) std::abort();
    }
    const Clock::time_point t1 = Clock::now();
    for (int n = 0; n < kBlock; ++n) stages.Next();
    append += t1 - t0;
    staged += Clock::now() - t1;
    frames += kBlock;
  }
  const double appendUs = std::chrono::duration<double, std::micro>(append).count() / double(frames);
  const double stagesUs = std::chrono::duration<double, std::micro>(staged).count() / double(frames);
  state.counters["append_us"] = appendUs;
  state.counters["stages_us"] = stagesUs;
  state.counters["ratio"] = stagesUs > 0.0 ? appendUs / stagesUs : 0.0;
}
BENCHMARK(BM_AppendFrameBesideItsStages)->Unit(benchmark::kMicrosecond);

// Scripted engines and classifiers answer at once: what is left is the
// verifier's own work and its ten queue hand-offs.
void BM_HandOffOfAScriptedFrame(benchmark::State& state) {
  Bench& b = Shared();
  tavri::test::ScriptedVerifierRig rig;
  if (rig.Build(b.config, std::make_shared<tavri::test::ScriptedFaceEngines>()) != 0) std::abort();
  tavri::test::ScriptedFrame answer;
  answer.detections.push_back({tavri::Rect(200, 100, 150, 150), 1.0, 0});
  rig.engines->Script(0, answer);
  rig.verifier->SetFaceLocation(640, 480, 12.0f / 128, 0.1f, 23.0f / 128, 0.5f);
  const int action = 0;
  rig.verifier->SetCurrentAction(&action);
  Image colour(640, 480, 3), gray(640, 480, 1);
  tavri::test::StampFrameNumber(&colour, 0);
  tavri::test::StampFrameNumber(&gray, 0);
  for (auto _ : state) {
    if (rig.verifier->AppendFrame(colour, gray) != 0) std::abort();
  }
}
BENCHMARK(BM_HandOffOfAScriptedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
