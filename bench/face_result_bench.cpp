// Copying, moving and writing one fully populated face record, as the
// liveness verifier does on every frame. Copying the record's own JSON tree
// is the reference for the copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "common/config/json_config_helper.h"
#include "face/common/face_result.h"
#include "common/image/image_base_cimg.h"

namespace tavri {
namespace face {
namespace {

// 106 landmarks, as the dense shape regressors deliver them.
FacialLandmarks DenseLandmarks(double offset) {
  FacialLandmarks set;
  for (int id = 1; id <= 106; ++id) {
    set.SetPoint(id, Point2Df{offset + id * 1.5, offset + id * 0.75});
  }
  set.mFaceType = "front";
  set.mFaceRect = Rect(10, 20, 200, 200);
  set.UpdatePointList();
  return set;
}

FaceResult PopulatedRecord() {
  FaceResult r;
  r.mFaceDet.mEnabled = true;
  r.mFaceDet.mDetRect = Rect(10, 20, 200, 200);
  r.mFaceDet.mDetScore = 0.9;
  r.mFacePose.mEnabled = true;
  r.mFacePose.mAngleX = 1.0;
  r.mFacePose.mAngleY = 2.0;
  r.mFacePose.mAngleZ = 3.0;
  r.mFacePose.mPoseLandmarks = DenseLandmarks(1);
  r.mFaceAlign.mEnabled = true;
  r.mFaceAlign.mLandmarks = DenseLandmarks(0);
  r.mFaceAlign.mAlignConfidence = 0.8;
  r.mFaceAlign.mFaceImage = std::make_shared<ImageBaseCImg<unsigned char>>();
  r.mFaceNorm.mEnabled = true;
  r.mFaceNorm.mDefaultType = 0;
  r.mFaceNorm.mNormalizedFaces[NormalizationType::k3d].first = DenseLandmarks(2);
  r.mFaceNorm.mNormalizedFaces[NormalizationType::kSimTrans].first = DenseLandmarks(3);
  r.mFaceRetrieval.isEnabled = true;
  r.mFaceRetrieval.elements.resize(5);
  for (size_t i = 0; i < r.mFaceRetrieval.elements.size(); ++i) {
    r.mFaceRetrieval.elements[i].faceMeta.personId = "person_" + std::to_string(i);
    r.mFaceRetrieval.elements[i].score = 0.1 * double(i);
  }
  r.mFaceAttr.mEnabled = true;
  r.mFaceAttr.mAttrList = {"smile", "beard", "hat"};
  r.mFrameTime.second = 1700000000;
  r.mFrameTime.frame = 42;
  r.mPersonId = "person";
  r.mImgSrcPath = "/data/frames/000042.jpg";
  // The verifier's per-frame findings.
  for (const char* name : {"eye_open_result", "eye_close_result", "mouth_open_result",
                           "mouth_close_result", "dark_result"}) {
    Json::Value& entry = r.mAdditionalInfoSet[name];
    entry["attr_name"] = name;
    entry["is_positive"] = true;
    entry["confidence"] = 0.75;
  }
  for (int i = 0; i < 16; ++i) r.mAdditionalInfoSet["continuity_scores"].append(0.5 + i);
  return r;
}

void BM_CopyFaceResult(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    FaceResult copy(record);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFaceResult);

// Reference: a deep copy of the same record's JSON tree.
void BM_CopyFaceResultJsonTree(benchmark::State& state) {
  const Json::Value json = PopulatedRecord().ToJson();
  for (auto _ : state) {
    Json::Value copy(json);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFaceResultJsonTree);

void BM_MoveFaceResult(benchmark::State& state) {
  FaceResult a = PopulatedRecord();
  FaceResult b;
  for (auto _ : state) {
    b = std::move(a);
    a = std::move(b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_MoveFaceResult);

void BM_FaceResultToJson(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    Json::Value json = record.ToJson();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_FaceResultToJson);

// The JSON value, moved into a helper, and its one-line text.
void BM_FaceResultToCompactText(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    JsonConfigHelper helper;
    helper.GetRoot() = record.ToJson();
    std::string text = helper.ToCompactString();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FaceResultToCompactText);

// The same text written straight from the record, without the tree.
void BM_FaceResultCompactTextDirect(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    std::string text = record.ToText(JsonTextLayout::kCompact);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FaceResultCompactTextDirect);

// The styled text of the frame dumps and saved face results, through the tree
// as the library writes it.
void BM_FaceResultStyledTextOfTree(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    std::string text = record.ToJson().toStyledString();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FaceResultStyledTextOfTree);

// The same text written straight from the record, as the dumps are written.
void BM_FaceResultStyledTextDirect(benchmark::State& state) {
  const FaceResult record = PopulatedRecord();
  for (auto _ : state) {
    std::string text = record.ToText(JsonTextLayout::kStyled);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FaceResultStyledTextDirect);

// The one-line text alone, of the record's JSON value.
void BM_FaceResultCompactTextOnly(benchmark::State& state) {
  JsonConfigHelper helper;
  helper.SetRoot(PopulatedRecord().ToJson());
  for (auto _ : state) {
    std::string text = helper.ToCompactString();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FaceResultCompactTextOnly);

}  // namespace
}  // namespace face
}  // namespace tavri
